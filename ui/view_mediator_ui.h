#ifndef UI_VIEW_MEDIATOR_UI_H_
#define UI_VIEW_MEDIATOR_UI_H_

#include <json/value.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "ui/dock_tile_progress.h"
#include "ui/html_view.h"
#include "installer/install/verified_library.h"
#include "ui/html_view_tester.h"
#include "ui/sign_in_runner.h"
#include "ui/view_mediator_base.h"

class IAppController;
namespace platform {
class AppWindow;
class ParentView;
}  // namespace platform

// The view mediator of the UI process: it owns the three web views (the main view with the
// installer's pages, the identity view for the sign-in pages and the view of the type-3 sign-in
// window), routes every page message (handled here, dispatched, or forwarded to the elevated
// child), delivers native messages to the main view, supplies translated texts and starts the
// workflow when the page is ready. The window itself belongs to the application delegate,
// reached on the main thread.
//
// Thread safety: page messages arrive on the main thread, native messages on the workflow,
// gateway and service threads. The progress and dialog-time fields are guarded by progressMutex;
// the translations are written only while the context initialises and on the main thread before
// the workflow starts, and read afterwards. The window operations hop to the main thread; those
// that wait are never called from the main thread's own waits.
class ViewMediatorUI : public ViewMediatorBase {
 public:
  // Where a page message is handled.
  enum class Route {
    kLocal,  // by a handler of this mediator, or the dispatcher in this process
    kChild,  // by the elevated child, which runs the admin-only states
  };

  // `signInRunner`: where the sign-in's waiting calls run; none: a worker thread of its own.
  ViewMediatorUI(std::unique_ptr<ViewMediatorHost> host, int argc, const char* const* argv,
                 std::unique_ptr<SignInRunner> signInRunner = nullptr);
  ~ViewMediatorUI() override;

  // The application delegate, set when it has finished launching and cleared when it goes.
  void setAppController(IAppController* controller) { appController_ = controller; }

  // Main thread; once, with the main window's content view and the page's file URL.
  void createHTMLViews(platform::ParentView* parent, const std::string& pageUrl);
  // Main thread: the view layouts (the application delegate calls these).
  void showMainView();
  void showTeskView();

  // Reads translations/<locale>.json of the bundle's resources. A locale that names no such
  // file, or is no locale name at all, becomes "en_US", in `locale` and in the context.
  void loadTranslations(const std::string& locale) override;
  void sendMessageToView(const std::string& name, const std::string& data) override;
  void processMessageFromView(const std::string& name, const std::string& data) override;
  void terminateApplication() override;
  void showWindow(const std::string& title) override;
  void hideWindow() override;
  void bringApplicationToFront(bool activate) override;
  std::string getLocalizedString(const std::string& key) override;
  void setProxyCredentials(const std::string& user, const std::string& password) override;

  // Loads the identity service's sign-in flow into the identity view, or opens its delegation
  // page in the browser for web single sign-on. Returns at once; the flow runs on the sign-in
  // runner.
  void showSignInView() override;
  // The identity view's watcher (main thread): true when `url` was the intercept address in one
  // of its forms and has been acted on.
  bool handleLoadComplete(const std::string& url, bool fromError);
  // Main thread: a new type-3 view loading `url`; its window shows once the page has loaded.
  virtual void showTeskType3Window(const std::string& url, const std::string& title);
  // The type-3 view's watcher (main thread).
  void handleTeskType3LoadComplete(const std::string& url);

  // "initialize" (first) or "reinitialize" with the init data, the spinner, the workflow's start
  // (first only) and the window.
  void initialize(bool first);
  // The init data as JSON text; `title` receives the window title.
  std::string getInitData(std::string& title);
  // Where a page message goes in this process.
  Route routeOf(const std::string& name) const;

  // The window, from any thread.
  platform::AppWindow* getMainWindow() const;
  void showMainViewOnMainThread();
  void showTeskViewOnMainThread();
  void showTeskType3WindowOnMainThread();
  void hideTeskType3WindowOnMainThread();
  void OnTopNavDragStart();
  void zoomMainWindow();
  void sendLogoClickEvent();
  // "--dims=x:y:w:h:zoomed" of the main window's frame; all 0 without a window.
  std::string getWindowDimensionsArgument();
  int32_t getWindowX();
  int32_t getWindowY();
  int32_t getWindowWidth();
  int32_t getWindowHeight();
  bool isWindowZoomed();

  // 0 main view, 1 identity view below the top bar, 2 type-3 window shown.
  int32_t viewMode() const { return viewMode_; }
  HTMLView& mainView() { return mainView_; }
  HTMLView& teskView() { return teskView_; }
  HTMLView& teskType3View() { return teskType3View_; }
  // The tester library's registration entry, or null; the sign-in views register theirs too.
  HTMLViewTesterRegisterFn testerRegisterHTMLView() const { return registerHTMLView_; }

 protected:
  // The progress estimate's input: one of the six phase messages, never passed to the page.
  // `kind` 0 desktop-application install, 1 desktop-service start, 2 product install through
  // the service, 3 through the desktop application.
  void updateProgress(int kind, int value);
  // The identity view loads `url`.
  virtual void loadSignInPage(const std::string& url);

  // The sign-in views' callbacks.
  static void OnTeskLoadComplete(const std::string& url, void* self);
  static void OnTeskError(int kind, const std::string& url, int code, void* self);
  static void OnTeskWarning(int kind, const std::string& mainUrl, const std::string& failingUrl,
                            int code, void* self);
  static void OnTeskType3LoadComplete(const std::string& url, void* self);
  static void OnTeskType3Error(int kind, const std::string& url, int code, void* self);
  static void OnTeskType3Warning(int kind, const std::string& mainUrl,
                                 const std::string& failingUrl, int code, void* self);
  // The overall percentage of phase `kind` at `value` from the weights, and the key of the
  // phase's description in `descriptionKey`. Called under progressMutex.
  float computeProgress(int kind, int value, std::string& descriptionKey) const;

  // Everything below is guarded by progressMutex.
  std::mutex progressMutex;
  int32_t zovWeightage = 50;
  int32_t asyncWeightage = 50;
  int32_t productWeightage = 0;
  // Seconds of the first progress message; 0 before it.
  int64_t progressStartTime = 0;
  // The minutes-left bounds reported so far; they only ever decrease.
  int32_t minutesLeftMin = 10000;
  int32_t minutesLeftMax = 10002;
  bool installCompleteToastShown = false;
  // When an error, proxy or quit dialog was put up (seconds), 0 while none is open; and the
  // seconds spent in such dialogs, which the estimate leaves out of the elapsed time.
  int64_t errorDialogOpenedAt = 0;
  int32_t errorDialogSeconds = 0;

  DockTileProgress dockTile{100};

 private:
  // The six phase messages; false for every other name.
  bool takeProgressMessage(const std::string& name, const std::string& data);
  // An error, proxy or quit dialog was put up, or the user answered it.
  void noteDialogShown();
  void noteDialogAnswered();
  // Runs `task` with the application delegate on the main thread, waiting for it or not;
  // nothing without a delegate.
  void withAppController(std::function<void(IAppController&)> task, bool wait);
  void loadTester(int argc, const char* const* argv);

  // The steps of the sign-in (see showSignInView and the watchers).
  void runSignInView();
  bool handleFinalRedirect(const std::string& url, const std::string& path);
  void exchangeAuthCode(const std::string& code);
  void signInPageLoaded();
  void showSpinnerInMainView();
  void handleNetworkErrorOffMain(const std::string& url);
  // A sign-in view's config: hidden, its callbacks' context, the intercept address caught.
  HTMLViewConfig signInViewConfig(platform::ParentView* parent);
  // Ingest events of the sign-in, under its subcategory.
  void sendSignInEvent(const std::string& context, const std::string& type,
                       const std::string& subType, const std::string& value);
  void sendSignInErrorEvent(const std::string& context, const std::string& subType,
                            const std::string& description, const AnalyticsParams& params = {});

  static void OnMainViewMessage(const std::string& name, const std::string& data, void* self);
  static void OnMainViewError(int kind, const std::string& url, int code, void* self);
  static void OnMainViewWarning(int kind, const std::string& mainUrl,
                                const std::string& failingUrl, int code, void* self);

  std::atomic<int32_t> viewMode_{0};
  HTMLView mainView_;
  HTMLView teskView_;
  HTMLView teskType3View_;
  std::string translationText_;
  Json::Value translations_{Json::objectValue};
  // The translations by their lower-cased keys.
  std::map<std::string, std::string> translationMap_;
  std::unique_ptr<VerifiedLibrary> testerLibrary_;
  HTMLViewTesterRegisterFn registerHTMLView_ = nullptr;
  std::atomic<IAppController*> appController_{nullptr};
  // Set by a load error of the view, cleared by the next showSignInView or showTeskType3Window;
  // while set, the view's watcher ignores its loads.
  std::atomic<bool> teskViewInError_{false};
  std::atomic<bool> teskType3ViewInError_{false};
  // Ended first by the destructor: its tasks reach everything above.
  std::unique_ptr<SignInRunner> signInRunner_;
};

#endif  // UI_VIEW_MEDIATOR_UI_H_
