/*
 * Connects the installer's page with the workflow in both directions. Page messages enter through
 * OnMainViewMessage, and processMessageFromView handles them here, dispatches them in this process
 * or forwards them through the gateway. Native messages leave through sendMessageToView, which
 * holds back progress messages and brings the window forward for dialogs. Both paths also time the
 * dialogs, under progressMutex. Translations must be loaded before the page reports that it is
 * ready, because the init data carries them and the workflow starts right after that data is sent.
 */
#include "ui/view_mediator_ui.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

#include "foundation/files/file_utils.h"
#include "foundation/system/desktop_helpers.h"
#include "foundation/system/hardware_facts.h"
#include "foundation/text/json_members.h"
#include "installer/log/installer_log.h"
#include "installer/workflow/workflow_types.h"
#include "platform/window/app_window.h"
#include "platform/window/main_thread.h"
#include "ui/app_delegate.h"

namespace {

constexpr char kCategory[] = "ViewMediatorUI";
constexpr char kFileScheme[] = "file://";
constexpr int32_t kProxyOrConnectionError = 212;
constexpr char kFallbackLocale[] = "en_US";
// The origin the main view's requests present to the services, as the platform's web view
// presented its bundle pages.
constexpr char kInstallerWebOrigin[] = "https://installer.zelvo.invalid";

template <typename... Args>
void Log(tarvo::LogLevel level, const char* format, Args... args) {
  LogToInstaller(InstallerLogHook, level, kCategory, format, args...);
}

std::string Lower(std::string text) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // the bytes of non-ASCII text can be where char is signed.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Commands that open something for the user (a browser, a file, a program) or feed the survey:
// they run in this process, as the user, whatever state the workflow is in.
bool IsLocalCommand(std::string_view name) {
  static constexpr std::string_view kLocal[] = {
      "openUrlInBrowser", "openurl",           "surveyRendered",      "surveyAction",
      "surveyAllQuestionsAnswered",           "summaryContinueClicked", "openFileURL",
      "openTaskManager",  "editLocationClicked",
  };
  return std::find(std::begin(kLocal), std::end(kLocal), name) != std::end(kLocal);
}

// The commands that end the interval begun by noteDialogShown. A dialog answered by a name not
// listed here would leave its interval open.
bool AnswersDialog(std::string_view name) {
  return name == "quitConfirmationNoClicked" || name == "quitConfirmationYesClicked" ||
         name == "retryClicked" || name == "proxyAlertLoginButtonClicked";
}

// A locale name as the translation files are named ("en", "en_US", "zh_Hant"); anything else
// could name some other file.
bool IsLocaleName(const std::string& locale) {
  // Checks the half-open range [from, to). The test against 0x7f refuses bytes that std::isalpha
  // may accept as letters under some C locales.
  auto letters = [&](size_t from, size_t to, bool digits) {
    for (size_t i = from; i < to; ++i) {
      const auto c = static_cast<unsigned char>(locale[i]);
      if (!(std::isalpha(c) || (digits && std::isdigit(c))) || c > 0x7f) return false;
    }
    return true;
  };
  const size_t underscore = locale.find('_');
  // For "en_US" the underscore is at 2, so the language has 2 characters and the region 5 - 2 - 1
  // = 2. "../x" has no underscore and fails as a language of 4 characters. "en_US_x" has a region
  // of 4, but its second underscore is neither letter nor digit.
  const size_t language = underscore == std::string::npos ? locale.size() : underscore;
  if (language < 2 || language > 3 || !letters(0, language, false)) return false;
  if (underscore == std::string::npos) return true;
  const size_t region = locale.size() - underscore - 1;
  return region >= 2 && region <= 4 && letters(underscore + 1, locale.size(), true);
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a replacement that itself contains `from`
  // cannot loop. `from` must not be empty: it would match at every position and the loop would
  // never end.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

ViewMediatorUI::ViewMediatorUI(std::unique_ptr<ViewMediatorHost> host, int argc,
                               const char* const* argv, std::unique_ptr<SignInRunner> signInRunner)
    : ViewMediatorBase(std::move(host)),
      signInRunner_(signInRunner ? std::move(signInRunner) : std::make_unique<SignInWorker>()) {
  // Has to run before createHTMLViews, which registers the views only if the tester's entry has
  // been found by then.
  loadTester(argc, argv);
}

ViewMediatorUI::~ViewMediatorUI() {
  signInRunner_.reset();
  // The tester finalises while its code is still loaded and the views registered with it still
  // exist. registerHTMLView_ points into the library, so it is cleared before the unload.
  if (testerLibrary_) {
    if (auto finalize = reinterpret_cast<HTMLViewTesterFinalizeFn>(
            testerLibrary_->symbol("finalizeTester"))) {
      finalize();
    }
    registerHTMLView_ = nullptr;
    testerLibrary_->unload();
  }
  mainView_.destroy();
  teskView_.destroy();
  teskType3View_.destroy();
}

void ViewMediatorUI::loadTester(int argc, const char* const* argv) {
  std::string path;
  // The tester is optional: without a file at this path the method returns without a log line, and
  // testerLibrary_ stays null.
  if (!FileUtils::GetFolderPath(FOLDER_LOCAL_ZELVO, path) ||
      !FileUtils::AppendPathComponent(path, kHTMLViewTesterFileName) ||
      !FileUtils::PathExists(path)) {
    return;
  }
  // The tester reaches every page: a file that others may change is never loaded.
  auto library = std::make_unique<VerifiedLibrary>(true);
  std::string chain;
  if (library->loadVerified(path, chain) != VerifiedLibrary::LoadStatus::kLoaded) {
    Log(tarvo::kLogLevelWarn, "Not loading the UI tester library %s: %s", path.c_str(),
        library->lastError().empty() ? "its signature or its folder is not trusted"
                                     : library->lastError().c_str());
    return;
  }
  // Either entry may be absent. createHTMLViews tests this pointer before using it, and the
  // initializer below is called only when found.
  registerHTMLView_ =
      reinterpret_cast<HTMLViewTesterRegisterFn>(library->symbol("registerHTMLView"));
  if (auto initialize =
          reinterpret_cast<HTMLViewTesterInitializeFn>(library->symbol("initializeTester"))) {
    initialize(argc, argv);
  }
  // Kept in the member so that the destructor can look up finalizeTester and unload the library.
  testerLibrary_ = std::move(library);
}

void ViewMediatorUI::createHTMLViews(platform::ParentView* parent, const std::string& pageUrl) {
  HTMLViewConfig main;
  main.parentView = parent;
  main.url = pageUrl;
  main.visible = 1;
  // The static callbacks get this pointer back as `self` and cast it without a check, so the
  // mediator must outlive its views; the destructor destroys them.
  main.context = this;
  main.messageCallback = &ViewMediatorUI::OnMainViewMessage;
  main.errorCallback = &ViewMediatorUI::OnMainViewError;
  main.warningCallback = &ViewMediatorUI::OnMainViewWarning;
  main.baseUrl = kInstallerWebOrigin;
  mainView_.create(main);

  // signInViewConfig supplies the settings shared by the sign-in views; only the callbacks
  // particular to this view are added here.
  HTMLViewConfig tesk = signInViewConfig(parent);
  tesk.loadCompleteCallback = &ViewMediatorUI::OnTeskLoadComplete;
  tesk.errorCallback = &ViewMediatorUI::OnTeskError;
  tesk.warningCallback = &ViewMediatorUI::OnTeskWarning;
  teskView_.create(tesk);

  if (registerHTMLView_ != nullptr) {
    registerHTMLView_("main", &mainView_);
    registerHTMLView_("tesk", &teskView_);
  }
}

void ViewMediatorUI::loadTranslations(const std::string& requested) {
  // A refused name turns into an empty string, so its text never becomes part of a path, and the
  // empty test below skips the disk check and leads to the fallback.
  std::string locale = IsLocaleName(requested) ? requested : "";
  const std::string folder = host().bundlePath() + "/Contents/Resources/translations/";
  std::string path = folder + locale + ".json";
  if (locale.empty() || !FileUtils::PathExists(path)) {
    Log(tarvo::kLogLevelWarn, "No translations for the locale %s; using %s", requested.c_str(),
        kFallbackLocale);
    locale = kFallbackLocale;
    // The host must follow the fallback, because getInitData reports host().locale() to the page
    // beside the texts loaded here.
    host().setLocale(locale);
    path = folder + locale + ".json";
    if (!FileUtils::PathExists(path)) {
      Log(tarvo::kLogLevelError, "No translations at %s", path.c_str());
      return;
    }
  }
  if (!FileUtils::ReadFileContent(path, translationText_)) {
    Log(tarvo::kLogLevelError, "Failed to read the translations at %s", path.c_str());
    return;
  }
  // Parsed once, here: every lookup after this reads the map.
  if (!json_members::ParseJson(translationText_, translations_) || !translations_.isObject()) {
    Log(tarvo::kLogLevelError, "The translations at %s are no JSON object", path.c_str());
    // A failed parse, or valid JSON such as an array, must not stay in the member: getInitData
    // hands it to the page as the string map.
    translations_ = Json::Value(Json::objectValue);
    return;
  }
  for (const std::string& name : translations_.getMemberNames()) {
    std::string text;
    if (json_members::ValueText(translations_[name], text)) {
      // Keys that differ only in case share one entry, and the first in member order wins. A value
      // that ValueText refuses is left out of this map but still reaches the page through
      // translations_.
      translationMap_.try_emplace(Lower(name), std::move(text));
    }
  }
}

std::string ViewMediatorUI::getLocalizedString(const std::string& key) {
  const auto found = translationMap_.find(Lower(key));
  // An empty result means that there is no such text; getInitData relies on it to choose its
  // built-in title.
  return found == translationMap_.end() ? "" : found->second;
}

void ViewMediatorUI::sendMessageToView(const std::string& name, const std::string& data) {
  if (takeProgressMessage(name, data)) return;
  if (name == "showErrorAlert" || name == "showProxyAlert") {
    Log(tarvo::kLogLevelTrace, "Sending error message to UI message: %s data: %s", name.c_str(),
        data.c_str());
    // The window is brought up before the message is sent below, so the page is already in front
    // when it shows the dialog. The dialog's time starts here and ends with one of the
    // AnswersDialog commands.
    showMainViewOnMainThread();
    bringApplicationToFront(true);
    noteDialogShown();
  } else if (name == "showQuitConfirmation") {
    hideTeskType3WindowOnMainThread();
    showMainViewOnMainThread();
    bringApplicationToFront(true);
    // The product install through the desktop service goes on while the dialog is open.
    if (host().getCurrentState() != INSTALLING_ASYNC_PRODUCT) noteDialogShown();
  }
  // Only the name is logged here; the data of "initialize", for one, contains the whole
  // translation map.
  Log(tarvo::kLogLevelTrace, "Sending message to UI: %s", name.c_str());
  mainView_.sendMessage(name, data);
}

void ViewMediatorUI::processMessageFromView(const std::string& name, const std::string& data) {
  // "documentReady" starts the workflow through initialize(true); "documentExpired" only gives the
  // page its data again.
  if (name == "documentReady") {
    initialize(true);
    host().etsWrapper().sendServiceEvent("wur-ui-launch");
    host().ingestWrapper().sendEvent("wur-ui-launch", "Boot Strap", "success", "binary", "", {});
  } else if (name == "documentExpired") {
    initialize(false);
  } else if (name == "topNavDragStart") {
    OnTopNavDragStart();
  } else if (name == "topNavDoubleClick") {
    zoomMainWindow();
  } else if (name == "ovLogoClick") {
    sendLogoClickEvent();
  } else if (name == "logMessage") {
    // The page's text is an argument, never a format.
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelTrace, "MainJs", "%s", data.c_str());
  } else {
    // The button is switched off before the command is passed on, so it is already off while the
    // quit is carried out.
    if (name == "quitConfirmationYesClicked") EnableWindowCloseButton(getMainWindow(), false);
    // Noted before routing, because the dialog times are kept in this process even when the child
    // handles the answer.
    if (AnswersDialog(name)) noteDialogAnswered();
    if (routeOf(name) == Route::kChild) {
      host().messageGateway().sendMessageToOtherViewMediator(name, data, true);
    } else {
      dispatchViewMessage(name, data);
    }
  }
}

ViewMediatorUI::Route ViewMediatorUI::routeOf(const std::string& name) const {
  if (IsLocalCommand(name)) return Route::kLocal;
  const bool adminOnly = (host().getCurrentState() & kStateAdminOnly) != 0;
  // With the admin-only bit set and no root rights, "retryClicked" goes to the child while
  // "openurl" has already returned as local above. In a root process both stay here.
  return adminOnly && !host().isRootProcess() ? Route::kChild : Route::kLocal;
}

void ViewMediatorUI::noteDialogShown() {
  std::lock_guard lock(progressMutex);
  errorDialogOpenedAt = host().now();
}

void ViewMediatorUI::noteDialogAnswered() {
  std::lock_guard lock(progressMutex);
  // The quit dialog is not stamped during INSTALLING_ASYNC_PRODUCT, so an answer can arrive with
  // no interval open; without this test the whole clock value would be added. A dialog opened at
  // 1000 and answered at 1030 adds 30, and the reset to 0 makes a repeated answer count nothing.
  if (errorDialogOpenedAt == 0) return;
  errorDialogSeconds += static_cast<int32_t>(host().now() - errorDialogOpenedAt);
  errorDialogOpenedAt = 0;
}

void ViewMediatorUI::initialize(bool first) {
  std::string title;
  const std::string data = getInitData(title);
  // Sent before the workflow starts, so the page has its texts and settings ahead of the
  // workflow's first messages.
  sendMessageToView(first ? "initialize" : "reinitialize", data);
  showStatusScreen(0);
  // After "documentExpired" the workflow has been started already and must not be started a second
  // time.
  if (first) host().startWorkflow();
  showMainViewOnMainThread();
  showWindow(title);
}

std::string ViewMediatorUI::getInitData(std::string& title) {
  const std::string product = host().productName();
  const bool inApp = host().isInAppInstaller();
  title = getLocalizedString(inApp ? "ovi.window.title.inAppInstaller" : "ovi.window.title");
  if (!title.empty()) {
    ReplaceAll(title, "{appName}", product);
  } else {
    title = inApp ? "Zelvo " + product : "Zelvo Orvane";
  }
  Json::Value data(Json::objectValue);
  data["applicationName"] = product;
  data["platform"] = "mac";
  // This value, isTestWorkflow and autoDeleteAfterInstall travel as the strings "true" and
  // "false", while inAppInstaller is a JSON boolean. In JavaScript a plain condition takes the
  // string "false" as true, so the page has to compare the text.
  data["isHighDpi"] = GetMachineDPI() > 1.0f ? "true" : "false";
  data["locale"] = host().locale();
  data["isTestWorkflow"] = host().isTestWorkflow() ? "true" : "false";
  data["environment"] = host().environment();
  // The sense is inverted: install mode 0 gives "true", and every other mode gives "false".
  data["autoDeleteAfterInstall"] = host().installMode() != 0 ? "false" : "true";
  // The page gets the keys in their original spelling, not the lower-cased ones of
  // translationMap_.
  data["localizationStringMap"] = translations_;
  data["isOVDOnly"] = host().isOVDOnly();
  data["inAppInstaller"] = inApp;
  data["surveyTestFlag"] = host().isSurveyTestMode();
  return json_members::WriteCompactJson(data);
}

void ViewMediatorUI::setProxyCredentials(const std::string& user, const std::string& password) {
  mainView_.setProxyCredentials(user, password);
  teskView_.setProxyCredentials(user, password);
  teskType3View_.setProxyCredentials(user, password);
}

void ViewMediatorUI::OnMainViewMessage(const std::string& name, const std::string& data,
                                       void* self) {
  static_cast<ViewMediatorUI*>(self)->processMessageFromView(name, data);
}

void ViewMediatorUI::OnMainViewError(int kind, const std::string& url, int code, void* self) {
  auto& view = *static_cast<ViewMediatorUI*>(self);
  Log(tarvo::kLogLevelError, "Error in main html type: %d url: %s code:%d", kind, url.c_str(),
      code);
  // The pages are the bundle's own; a service they reach that cannot be connected to is most
  // likely behind a proxy that wants credentials.
  if (kind == 1 && url.rfind(kFileScheme, 0) != 0) {
    view.showMainViewOnMainThread();
    view.host().handleError(kProxyOrConnectionError, true);
  }
}

// Warnings change neither the view nor the workflow, so the context pointer goes unused.
void ViewMediatorUI::OnMainViewWarning(int kind, const std::string& mainUrl,
                                       const std::string& failingUrl, int code, void*) {
  Log(tarvo::kLogLevelWarn,
      "Warning in Main View: Main Url: %s , Error in loading Url: %s type: %d code:%d",
      mainUrl.c_str(), failingUrl.c_str(), kind, code);
}
