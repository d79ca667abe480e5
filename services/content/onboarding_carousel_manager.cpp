/*
 * Fetches the onboarding page once, keeps it until it is wanted and reports what the page sends
 * back as analytics events. The state moves from kIdle to kRequesting, then to kReplyKept or
 * kFailed, and to kShown once a page is handed out. Reply and show request may come in either
 * order: whichever is second loads the page. mutex_ guards the state, the page text and the show
 * request; sendMutex_ is taken before it and held through the view call, so that the view sees
 * loads and spinners in the order in which the state changed.
 */
#include "services/content/onboarding_carousel_manager.h"

#include <optional>

#include "foundation/text/json_members.h"
#include "installer/app/application_context.h"
#include "installer/log/installer_log.h"
#include "services/analytics/wrapper_support.h"
#include "services/content/content_request.h"

namespace services {
namespace {

constexpr char kCategory[] = "OnboardingCarouselManager";
constexpr char kSubCategory[] = "Onboarding";

// The context is empty for all events but the page's own actions, which bring a context_guid.
void SendEvent(const std::string& context, const std::string& type, const std::string& subType,
               const std::string& value, const AnalyticsParams& params) {
  Context().ingestWrapper().sendEvent(context, kSubCategory, type, subType, value, params);
}

}  // namespace

OnboardingCarouselManager::OnboardingCarouselManager() {
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                 "OnboardingWorkflow initialized");
}

// The pending request holds a bare pointer to this object as its callback argument, so it is
// cancelled before the members go away.
OnboardingCarouselManager::~OnboardingCarouselManager() { connector_.CancelAsync(); }

int OnboardingCarouselManager::onboardingState() const {
  const std::lock_guard lock(mutex_);
  return onboardingState_;
}

// The unused Lock parameter makes the caller show that it holds mutex_.
void OnboardingCarouselManager::setState(const Lock&, int state) {
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory, "Onboarding state set %d",
                 state);
  onboardingState_ = state;
}

// Takes mutex_ itself, so callers use it before they lock.
std::string OnboardingCarouselManager::elapsed() const {
  const std::lock_guard lock(mutex_);
  return Decimal(NowMilliseconds() - requestStartTime_);
}

HTTPConnectorRequest OnboardingCarouselManager::OnboardingRequest() {
  ConfigXml& config = Context().configXml;
  // The product code is encoded because it becomes a segment of the URL path.
  return HomeContentRequest("GET", config.getHomeContentServiceUrl() +
                                       "/ucs/v2/users/me/surfaces/ovdi/contents/onboarding/context/" +
                                       EncodeUrlValue(config.getSapCode()) + "?" +
                                       HomeContentQuery());
}

void OnboardingCarouselManager::fetchOnboardingContent() {
  {
    const Lock lock(mutex_);
    // Check and change happen under one lock, so of several callers only one sends the request. A
    // failed fetch does not return to kIdle and is therefore not repeated by a later call.
    if (onboardingState_ != kIdle) return;
    setState(lock, kRequesting);
  }
  sendOnboardingRequest();
}

void OnboardingCarouselManager::sendOnboardingRequest() {
  const HTTPConnectorRequest request = OnboardingRequest();
  ApplyProxyCredentials(connector_);
  {
    const Lock lock(mutex_);
    // Set before the request starts, so that a reply arriving at once is already measured from
    // this time.
    requestStartTime_ = NowMilliseconds();
  }
  const HTTPConnectorResponse started =
      connector_.SendHTTPRequestAsync(request, this, &OnboardingCarouselManager::onResponse);
  if (started == kHTTPConnectorSuccess) return;
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                 "Onboarding Carousel get request Failed: %d", started);
  SendEvent("", "api", "response", elapsed(),
            {{"event.error_code", Decimal(started)}, {"event.error_type", "Request failed"}});
  // Taken before mutex_, in the same order as in the other methods that use both; the opposite
  // order could deadlock.
  const std::lock_guard send(sendMutex_);
  std::string load;
  {
    const Lock lock(mutex_);
    onboardingPageJson_ = ErrorPageMessage();
    load = showIfRequested(lock);
    // If the page was already asked for, showIfRequested has set kShown, and kFailed must not
    // overwrite it. Otherwise the error page is kept for a later showOnboarding.
    if (load.empty()) setState(lock, kFailed);
  }
  if (IViewMediator* view = Context().viewMediator(); view != nullptr && !load.empty()) {
    view->loadOnboarding(load);
  }
}

// Static because the connector takes a plain function; self is the this pointer given to
// SendHTTPRequestAsync.
void OnboardingCarouselManager::onResponse(HTTPConnectorResponse result, HTTPHeaderMap*,
                                           std::string* body, void* self) {
  static_cast<OnboardingCarouselManager*>(self)->onOnboardingResponse(result, *body);
}

// Returns the page to load, or empty text when nobody has asked for it yet. onboardingPageJson_
// has to be set before the call.
std::string OnboardingCarouselManager::showIfRequested(const Lock& lock) {
  if (!showRequested_) return "";
  setState(lock, kShown);
  return onboardingPageJson_;
}

void OnboardingCarouselManager::onOnboardingResponse(HTTPConnectorResponse result,
                                                     const std::string& body) {
  const std::string elapsedText = elapsed();
  // An empty body counts as a failure even when the transfer succeeded, as there would be no page
  // to show.
  const bool success = result == kHTTPConnectorSuccess && !body.empty();
  if (success) {
    SendEvent("", "api", "response", elapsedText, {});
  } else {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "Onboarding Carousel get response Failed %d", result);
    SendEvent("", "api", "response", elapsedText,
              {{"event.error_code", Decimal(result)},
               {"event.error_type", "Response failed"},
               {"event.error_desc", body}});
  }
  const std::lock_guard send(sendMutex_);
  std::string load;
  {
    const Lock lock(mutex_);
    // This state lasts only if no show request is waiting; otherwise showIfRequested moves on to
    // kShown under the same lock.
    setState(lock, success ? kReplyKept : kFailed);
    onboardingPageJson_ = success ? PageMessage(body) : ErrorPageMessage();
    load = showIfRequested(lock);
  }
  if (IViewMediator* view = Context().viewMediator(); view != nullptr && !load.empty()) {
    view->loadOnboarding(load);
  }
}

void OnboardingCarouselManager::showOnboarding() {
  bool startFetch = false;
  {
    const std::lock_guard send(sendMutex_);
    // Unset means that the spinner is shown, so a page is told apart from no page even if its text
    // is empty.
    std::optional<std::string> load;
    {
      const Lock lock(mutex_);
      switch (onboardingState_) {
        // A failed fetch is shown like a kept reply, because the stored text is then the error
        // page.
        case kFailed:
        case kReplyKept:
          setState(lock, kShown);
          load = onboardingPageJson_;
          break;
        case kShown:
          return;
        default:
          // Leaves the loading of the page to the reply or to the failed start, both of which
          // check this flag.
          showRequested_ = true;
          if (onboardingState_ == kIdle) {
            // Claimed here, under the lock, so that a concurrent fetchOnboardingContent does not
            // send a second request.
            setState(lock, kRequesting);
            startFetch = true;
          }
          break;
      }
    }
    if (IViewMediator* view = Context().viewMediator()) {
      if (load) {
        view->loadOnboarding(*load);
      } else {
        view->showOnboardingSpinner();
      }
    }
  }
  // Runs after sendMutex_ is released, because sendOnboardingRequest takes it again when the
  // request cannot be started.
  if (startFetch) sendOnboardingRequest();
}

// Reports that are not JSON, or whose type is neither "screen" nor "card", are dropped without an
// event.
void OnboardingCarouselManager::handleOnboardingRendered(const std::string& data) {
  Json::Value report;
  if (!json_members::ParseJson(data, report)) return;
  const std::string type = json_members::MemberText(report, "type");
  if (type == "screen") {
    SendEvent("", "render", "screen", "",
              {{"ui.view_type", json_members::MemberText(report, "view_type")}});
  } else if (type == "card") {
    AnalyticsParams params{{"ui.sequence", json_members::MemberText(report, "sequence")}};
    const std::pair<const char*, const char*> errors[] = {{"errorCode", "event.error_code"},
                                                          {"errorType", "event.error_type"},
                                                          {"errorDesc", "event.error_desc"}};
    for (const auto& [member, param] : errors) {
      const std::string text = json_members::MemberText(report, member);
      // Error parameters are added only when they have text, so a card that reports no error
      // carries just its sequence.
      if (!text.empty()) params[param] = text;
    }
    SendEvent("", "render", "card", json_members::MemberText(report, "value"), params);
  }
}

// Type, subtype and value are passed on as the page reports them, without a check against known
// names.
void OnboardingCarouselManager::handleOnboardingAction(const std::string& data) {
  Json::Value report;
  if (!json_members::ParseJson(data, report)) return;
  const auto text = [&report](const char* name) { return json_members::MemberText(report, name); };
  SendEvent(text("context_guid"), text("type"), text("subType"), text("value"),
            {{"ui.sequence", text("sequence")}, {"event.count", text("count")}});
}

}  // namespace services
