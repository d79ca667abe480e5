#ifndef UI_HTML_VIEW_H_
#define UI_HTML_VIEW_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "ui/html_view_config.h"

class WebViewDelegate;

// The holder through which the UI view mediator makes and drives one web view. Empty until
// create and after destroy; every operation on an empty holder does nothing (false where it
// has a result). A holder can be created again after destroy.
// Thread safety: sendMessage from any thread; show, hide and setUrl from any thread that the
// main thread never waits for (they wait for the main thread); create, destroy, resize and
// setProxyCredentials run on the main thread (waiting for it when called elsewhere).
class HTMLView {
 public:
  HTMLView();
  ~HTMLView();
  HTMLView(const HTMLView&) = delete;
  HTMLView& operator=(const HTMLView&) = delete;

  // A new web view; loads the config's URL when it has one (the result is that of setUrl).
  bool create(const HTMLViewConfig& config);
  bool setUrl(const std::string& url);
  // Queued for the page; returns at once.
  bool sendMessage(const std::string& name, const std::string& data);
  bool show();
  bool hide();
  // Width and height first; y counted from the top of the parent view.
  void resize(int32_t width, int32_t height, int32_t x, int32_t y);
  void setProxyCredentials(const std::string& user, const std::string& password);
  // Takes the view out of the proxy manager's set and deletes it. May run any number of times.
  void destroy();

 private:
  // Read on other threads by sendMessage, changed only on the main thread.
  std::mutex mutex_;
  std::unique_ptr<WebViewDelegate> delegate_;
};

#endif  // UI_HTML_VIEW_H_
