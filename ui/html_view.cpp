/*
 * Forwards each operation to the web-view delegate, on the main thread for all but sendMessage.
 * The delegate is replaced and taken away only there, so main-thread code reads the pointer
 * without the lock; the mutex protects sendMessage, which reads it on the caller's thread.
 */
#include "ui/html_view.h"

#include "platform/window/main_thread.h"
#include "ui/html_view_proxy_manager.h"
#include "ui/web_view_delegate.h"

HTMLView::HTMLView() = default;

HTMLView::~HTMLView() { destroy(); }

bool HTMLView::create(const HTMLViewConfig& config) {
  bool created = false;
  platform::RunOnMainThreadAndWait([&] {
    auto delegate = std::make_unique<WebViewDelegate>();
    created = delegate->createWebView(config);
    // Taken only after the view is made, so sendMessage is not held up while that happens.
    std::lock_guard<std::mutex> lock(mutex_);
    delegate_ = std::move(delegate);
  });
  if (!created) return false;
  return config.url.empty() || setUrl(config.url);
}

bool HTMLView::setUrl(const std::string& url) {
  bool loaded = false;
  platform::RunOnMainThreadAndWait([&] { loaded = delegate_ && delegate_->setUrl(url); });
  return loaded;
}

bool HTMLView::sendMessage(const std::string& name, const std::string& data) {
  std::lock_guard<std::mutex> lock(mutex_);
  return delegate_ && delegate_->sendMessageToView(name, data);
}

bool HTMLView::show() {
  bool shown = false;
  platform::RunOnMainThreadAndWait([&] {
    if (!delegate_) return;
    delegate_->showView();
    shown = true;
  });
  return shown;
}

bool HTMLView::hide() {
  bool hidden = false;
  platform::RunOnMainThreadAndWait([&] {
    if (!delegate_) return;
    delegate_->hideView();
    hidden = true;
  });
  return hidden;
}

void HTMLView::resize(int32_t width, int32_t height, int32_t x, int32_t y) {
  platform::RunOnMainThreadAndWait([&] {
    // The delegate takes the position first, the reverse of this method's order.
    if (delegate_) delegate_->ResizeView(x, y, width, height);
  });
}

void HTMLView::setProxyCredentials(const std::string& user, const std::string& password) {
  platform::RunOnMainThreadAndWait([&] {
    if (delegate_) delegate_->setAuthProxy(user, password);
  });
}

void HTMLView::destroy() {
  platform::RunOnMainThreadAndWait([&] {
    // The pointer is moved out under the lock and the view torn down after it is released; a
    // sendMessage from then on finds an empty holder, and a second destroy returns early.
    std::unique_ptr<WebViewDelegate> delegate;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      delegate = std::move(delegate_);
    }
    if (!delegate) return;
    HTMLViewProxyManager::removeWebViewReference(delegate->getWebView());
    delegate->deleteWebView();
  });
}
