#ifndef TESTS_E2E_DRIVER_WEB_VIEWS_H_
#define TESTS_E2E_DRIVER_WEB_VIEWS_H_

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "tests/e2e/driver/picture.h"

namespace demo_driver {

// The installer's web views as the toolkit holds them, found afresh on every look (a view may be
// made again at any load). Main thread only.
struct WebViews {
  WebKitWebView* main = nullptr;       // the bundle's page (a file: address)
  WebKitWebView* tesk = nullptr;       // the identity view, beside the main view
  WebKitWebView* teskType3 = nullptr;  // the view of the type-3 sign-in window
};

WebViews FindWebViews();

// The view in front: its name, the view and its window; a null view when none shows.
struct FrontView {
  std::string name;
  WebKitWebView* view = nullptr;
  GtkWidget* window = nullptr;
};
FrontView FindFrontView(const WebViews& views);

// What the window shows on the screen; null (with the reason) when it is not mapped.
Picture GrabWindow(GtkWidget* window, std::string& error);
// Where the front view lies in its window's picture.
Area ViewArea(const FrontView& front);
// The picture as a PNG; false (with the reason) when the file cannot be written.
bool SavePicture(const GdkPixbuf* picture, const std::string& path, std::string& error);

// The answer of a script: `ok` false when it failed or threw; `text` its value as text.
using ScriptDone = std::function<void(bool ok, const std::string& text)>;

// Runs `body` as an async function on `view`'s page, with `arguments` (a{sv}, floating or null)
// as its variables: in the page's own scripts' world when `pageWorld`, otherwise in the driver's
// own, where the page's scripts cannot change what it sees or calls. `done` is never called once
// `cancellable` is cancelled.
void RunScript(WebKitWebView* view, const std::string& body, GVariant* arguments, bool pageWorld,
               GCancellable* cancellable, ScriptDone done);

}  // namespace demo_driver

#endif  // TESTS_E2E_DRIVER_WEB_VIEWS_H_
