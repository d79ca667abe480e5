/*
 * Turns a sign-in controller that answers through callbacks into calls that block until the answer
 * is there. A waiting call registers a named entry with the API manager, starts its request, waits
 * for the entry's event and then cleans the entry up; the callbacks, on request threads, use the
 * entries present to decide which call an answer belongs to. initializeKorWrapper has to come
 * first, because calls that need the controller return false without one. getLUMOURL has to
 * precede storeDeviceToken, which builds its outcomes from the workflow kept in the shared map.
 * Calls that use the controller hold a guard, and the destructor waits for those guards.
 */
#include "signin/kor_wrapper.h"

#include <json/json.h>

#include <utility>

#include "identity/core/kor_records.h"
#include "identity/core/kor_status_code.h"
#include "installer/app/application_context.h"
#include "installer/log/installer_log.h"
#include "installer/workflow/neighbours/analytics.h"
#include "installer/workflow/neighbours/user_profile.h"
#include "signin/kor_controller.h"
#include "signin/log_masking.h"

namespace signin {
namespace {

using zelvo::kor::KorStatusCode;
using zelvo::korcontroller::KorController;
using zelvo::korcontroller::RequestId;

constexpr char kCategory[] = "KORWrapper";
constexpr char kAppId[] = "Mirabo1";
constexpr char kAppVersion[] = "2.1";
constexpr char kAppName[] = "Orvane Installer";
// The map key under which WorkflowReadyCallback leaves a workflow for getLUMOURL and
// storeDeviceToken; a newer workflow replaces the older one.
constexpr int32_t kLumoWorkflow = 0;

// Before the first getNetorkCheckState; the other states are the user profile's.
constexpr int32_t kNetworkNotAsked = 0;

#define KOR_LOG(level, ...) LogToInstaller(InstallerLogHook, tarvo::level, kCategory, __VA_ARGS__)

bool IsSuccess(std::error_code status) {
  return status == make_error_code(KorStatusCode::kSuccess);
}

// Accepts only text whose root is an object. An array or a bare number parses too, but looking up
// a member by name in it is an error in JsonCpp, so MemberText relies on this check.
bool ParseObject(const std::string& text, Json::Value& value) {
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  return reader->parse(text.data(), text.data() + text.size(), &value, &errors) &&
         value.isObject();
}

// A member as text: a number gives its decimal text, anything missing or not a scalar "".
std::string MemberText(const Json::Value& object, const char* name) {
  // On a const value a missing member reads as null and is not added; null then falls through to
  // the empty string at the end.
  const Json::Value& member = object[name];
  if (member.isString()) return member.asString();
  // Unsigned is tried first because values above the signed 64-bit range cannot be read as signed;
  // -5 takes the signed branch. A real number without a fraction counts as integral, so 5.0 gives
  // "5".
  if (member.isIntegral()) return member.isUInt64() ? std::to_string(member.asUInt64())
                                                    : std::to_string(member.asInt64());
  if (member.isNumeric() || member.isBool()) return member.asString();
  return "";
}

// Meant for waits that were not signalled: whatever is not a time-out is reported as a failure.
const char* TimeoutOrFailed(int waited) {
  return waited == KORAsyncAPIManager::kTimedOut ? "Timeout" : "Failed";
}

// Looks the context up on each call and keeps no copy, so a value changed after the wrapper was
// built is the one that is seen.
class ContextKORWrapperHost : public KORWrapperHost {
 public:
  bool isStage() const override { return ApplicationContext::getInstance()->configXml.isStage(); }
  std::string locale() const override { return ApplicationContext::getInstance()->locale; }
  IngestWrapper& ingestWrapper() const override {
    return ApplicationContext::getInstance()->ingestWrapper();
  }
};

}  // namespace

std::unique_ptr<KORWrapperHost> MakeContextKORWrapperHost() {
  return std::make_unique<ContextKORWrapperHost>();
}

// The test of closing_ and the count share one lock with the destructor. A caller is therefore
// either counted before closing begins, and waited for, or refused; none can slip in between.
KORWrapper::CallerGuard::CallerGuard(KORWrapper& wrapper) : wrapper_(wrapper) {
  const std::lock_guard lock(wrapper_.callersMutex_);
  entered_ = !wrapper_.closing_;
  if (entered_) ++wrapper_.callers_;
}

KORWrapper::CallerGuard::~CallerGuard() {
  // A refused caller was never counted, so it must not lower the count.
  if (!entered_) return;
  const std::lock_guard lock(wrapper_.callersMutex_);
  // Notifying while the lock is held keeps the condition variable in existence for the call: the
  // destructor needs the same lock before it can see a count of 0 and go on.
  if (--wrapper_.callers_ == 0) wrapper_.callersLeft_.notify_all();
}

KORWrapper::KORWrapper(std::unique_ptr<KORWrapperHost> host, KORWrapperLimits limits)
    : host_(std::move(host)), limits_(limits), apiManager_(std::make_unique<KORAsyncAPIManager>()) {
  KOR_LOG(kLogLevelInfo, "Inside KORWrapper");
}

KORWrapper::~KORWrapper() {
  KOR_LOG(kLogLevelInfo, "Inside ~KORWrapper");
  {
    const std::lock_guard lock(callersMutex_);
    // Set before the manager is closed, so that a caller arriving from now on is turned away and
    // does not start a new wait.
    closing_ = true;
  }
  // Blocked callers return at once and leave before anything they use goes.
  apiManager_->close();
  {
    std::unique_lock lock(callersMutex_);
    // Checks the count before sleeping, so it returns at once when nobody is inside, and a
    // spurious wake-up does not end the wait early.
    callersLeft_.wait(lock, [this] { return callers_ == 0; });
  }
  config_.reset();
  // Waits for the running requests, whose callbacks still reach the manager.
  controller_.reset();
  apiManager_.reset();
  KOR_LOG(kLogLevelInfo, "Inside ~KORWrapper. Completed");
}

// Used by the blocking calls and not by the callbacks, which keeps the host on the callers'
// threads as its interface requires.
void KORWrapper::sendKORErrorEvent(const std::string& api, const std::string& errorType,
                                   const std::string& errorDescription) {
  host_->ingestWrapper().sendEvent("", "KOR Wrapper", "debug", "log", "error",
                                   {{"event.workflow", "Debug"},
                                    {"ovi.event_code", "OVI-KOR"},
                                    {"ovi.event_type", api},
                                    {"event.error_type", errorType},
                                    {"event.error_desc", errorDescription}});
}

bool KORWrapper::initKorAppLibConfig(const std::string& clientId, const std::string& clientSecret,
                                     const std::string& scope) {
  // Filled in a local object and moved into config_ at the end, so the member never holds a partly
  // filled configuration.
  auto config = std::make_unique<zelvo::kor::KorAppLibConfig>();
  config->AppID = kAppId;
  config->AppVersion = kAppVersion;
  config->ClientID = clientId;
  config->ClientSecret = clientSecret;
  config->Scope = scope;
  config->Environment = host_->isStage() ? 2 : 5;
  config->AppMode = 0;
  KOR_LOG(kLogLevelInfo, "Inside initKorAppLibConfig. Environment: %d", config->Environment);
  config_ = std::move(config);
  return true;
}

// Returns true once the controller has been started, not once it has answered. The entry added
// here stays behind for waitForKORReadyCB, which waits on it and cleans it up.
bool KORWrapper::initializeKorWrapper(const std::string& clientId, const std::string& clientSecret,
                                      const std::string& scope) {
  const CallerGuard caller(*this);
  if (!caller.entered()) return false;
  KOR_LOG(kLogLevelInfo, "Inside initializeKorWrapper");
  if (!initKorAppLibConfig(clientId, clientSecret, scope)) {
    sendKORErrorEvent(kInitializeProfile, "Failed", "");
    KOR_LOG(kLogLevelError, "Inside initializeKorWrapper. Failed to initialize KorConfig");
    return false;
  }
  // The entry exists before the controller starts: a fast first answer must find it.
  apiManager_->addElement(kInitializeProfile);
  controller_ = std::make_unique<KorController>(*config_);
  // Both callbacks capture this and run on the controller's request threads, which is why the
  // destructor has to let the controller finish before the members they use are destroyed.
  controller_->InitializeProfileUpdates([this](RequestId id) { ProfileReadyCallback(id); },
                                        [this](RequestId id) { WorkflowReadyCallback(id); }, 5000);
  controller_->InitializeWorkflows(
      zelvo::kor::AppRuntimeConfig(host_->locale(), kAppName, kAppVersion));
  host_->controllerStarted();
  return true;
}

bool KORWrapper::waitForKORReadyCB() {
  const CallerGuard caller(*this);
  if (!caller.entered()) return false;
  KOR_LOG(kLogLevelInfo, "Inside waitForKORReadyCB.");
  // Without an entry there is no first answer to wait for, so the call succeeds at once, for
  // example when an earlier call has already waited.
  if (!apiManager_->checkEntry(kInitializeProfile)) return true;
  const int waited = apiManager_->waitForAPIEvent(kInitializeProfile, limits_.readyMs);
  apiManager_->cleanResponse(kInitializeProfile);
  // Only a time-out is a failure here. The event says that some answer came, not that it was a
  // profile: WorkflowReadyCallback signals this entry too, for instance when a sign-in is needed.
  if (waited == KORAsyncAPIManager::kTimedOut) {
    sendKORErrorEvent(kInitializeProfile, "Timeout", "");
    return false;
  }
  return true;
}

bool KORWrapper::getLUMOURL(std::string& url) {
  const CallerGuard caller(*this);
  if (!caller.entered() || !controller_) return false;
  KOR_LOG(kLogLevelInfo, "Inside _getLUMOURL");
  // The entry has to exist before the sign-in starts, because WorkflowReadyCallback keeps the
  // workflow only if it finds it. A refused entry ends the call here, before a second request is
  // made.
  if (!apiManager_->addElement(kGetLUMOURL)) {
    KOR_LOG(kLogLevelWarn, "Failed to add entry for getLUMOURL APi");
    return false;
  }
  // The request id is not needed: the callback goes by the entry, so a workflow announced while
  // the entry stands is the one this call receives.
  controller_->SignInWithoutSpinner();
  bool result = false;
  const int waited = apiManager_->waitForAPIEvent(kGetLUMOURL, limits_.callMs);
  if (waited == KORAsyncAPIManager::kSignalled) {
    KOR_LOG(kLogLevelInfo, "Inside getLUMOURL wait signaled");
    // The callback stores the workflow before it signals, so the map already holds it when the
    // wait ends.
    result = parseWorkflowResultForLUMO(getWorkflowresultFromMap(kLumoWorkflow), url);
  } else {
    sendKORErrorEvent(kGetLUMOURL, TimeoutOrFailed(waited), "KOR getLUMOUrl Failed");
    KOR_LOG(kLogLevelWarn, "Inside getLUMOURL. Wait timed out or failed wait return is %d",
            waited);
  }
  apiManager_->cleanResponse(kGetLUMOURL);
  return result;
}

// Accepts a workflow only if it has an entry address and the expected id and type. Each refusal
// sends its own event, so the three causes can be told apart. Text that does not parse leaves url
// as the caller passed it.
bool KORWrapper::parseWorkflowResultForLUMO(const std::string& workflow, std::string& url) {
  KOR_LOG(kLogLevelInfo, "Inside parseWorkflowResultForLUMO");
  Json::Value value;
  if (!ParseObject(workflow, value)) {
    sendKORErrorEvent(kGetLUMOURL, "Failed", "KOR getLUMOUrl Parsing Failed");
    KOR_LOG(kLogLevelInfo, "Inside parseWorkflowResultForLUMO. Pasrsing failed");
    return false;
  }
  url = MemberText(value, "entryUrl");
  if (url.empty()) {
    sendKORErrorEvent(kGetLUMOURL, "Failed", "KOR getLUMOUrl Failed (Url empty)");
    KOR_LOG(kLogLevelInfo, "Inside parseWorkflowResultForLUMO. URL is empty");
    return false;
  }
  if (MemberText(value, "id") == "lumo_auth_workflow" &&
      MemberText(value, "type") == "EMBEDDED_BROWSER_AUTH_WORKFLOW") {
    return true;
  }
  sendKORErrorEvent(kGetLUMOURL, "Failed", "KOR getLUMOUrl Failed (Invalid id/type)");
  KOR_LOG(kLogLevelInfo, "Inside parseWorkflowResultForLUMO. Invalid id/type");
  // The address was written to the caller's string before the id and type were checked, so a
  // refusal has to take it back.
  url.clear();
  return false;
}

// Hands the token over in two steps: a synchronous authorization, then a completion that lets the
// waiting sign-in go on. The call succeeds when ProfileReadyCallback signals its entry within the
// limit.
bool KORWrapper::storeDeviceToken(const std::string& deviceToken) {
  const CallerGuard caller(*this);
  if (!caller.entered() || !controller_) return false;
  // An empty text means that no workflow has been kept yet, which is the case until getLUMOURL has
  // received one.
  const std::string workflow = getWorkflowresultFromMap(kLumoWorkflow);
  KOR_LOG(kLogLevelInfo, "Inside storeDeviceToken workflow result retrived is %s",
          zelvo::korcontroller::MaskQueryValues(workflow).c_str());
  const bool added = apiManager_->addElement(kStoreDeviceToken);
  // Leaves a pending call's entry alone.
  const auto fail = [&] {
    if (added) apiManager_->cleanResponse(kStoreDeviceToken);
    return false;
  };
  if (workflow.empty()) {
    sendKORErrorEvent(kStoreDeviceToken, "Failed", "KOR storeDeviceToken workflowResult is empty");
    KOR_LOG(kLogLevelWarn, "Inside storeDeviceToken no workflowResult fetched from map");
    return fail();
  }
  if (deviceToken.empty()) {
    sendKORErrorEvent(kStoreDeviceToken, "Failed", "KOR storeDeviceToken, devicetoken is empty");
    KOR_LOG(kLogLevelWarn, "Inside storeDeviceToken, device token is empty");
    return fail();
  }
  // Comes after the two input checks, so an empty workflow or token is reported even while another
  // call is pending. Nothing is cleaned up here, since the entry belongs to that other call.
  if (!added) {
    KOR_LOG(kLogLevelWarn, "Failed to add entry for storeDeviceToken APi");
    return false;
  }
  Json::Value value;
  if (!ParseObject(workflow, value)) {
    KOR_LOG(kLogLevelWarn, "Inside _storeDeviceToken workflowresult parsing failed");
    sendKORErrorEvent(kStoreDeviceToken, "Failed", "KOR storeDeviceToken, Parsing Failed");
    return fail();
  }
  // The outcomes repeat the announced workflow's own values, because the controller finds the
  // request to continue by its instance id.
  const std::string id = MemberText(value, "id");
  const std::string version = MemberText(value, "version");
  const std::string instanceId = MemberText(value, "instanceId");
  const std::string type = MemberText(value, "type");
  const std::string interceptUrl = MemberText(value, "interceptUrl");
  const zelvo::kor::WorkflowResult authorization(id, instanceId, version, type,
                                                 interceptUrl + "?device_token=" + deviceToken);
  const zelvo::kor::WorkflowResult completion(id, instanceId, version, type,
                                              interceptUrl + "?workflow_completed=true");

  bool result = false;
  // Has to succeed before the request is continued, since the completion alone would not bring the
  // controller the token.
  const auto processed = controller_->ProcessAuthorizationResultSync(authorization);
  if (!IsSuccess(processed.status)) {
    sendKORErrorEvent(kStoreDeviceToken, "Failed : " + processed.status.message(),
                      "KOR storeDeviceToken Failed (ProcessAuthorizationResultSync() failed)");
    KOR_LOG(kLogLevelWarn, "Inside _storeDeviceToken.  KOR::ProcessAuthorizationResultSync() failed");
  } else {
    KOR_LOG(kLogLevelInfo,
            "Inside _storeDeviceToken success returned from KOR::ProcessAuthorizationResultSync()");
    // The entry was added far above this call, so even a profile callback that comes before the
    // wait begins finds it.
    controller_->ContinueRequestAfterWorkflow(completion);
    const int waited = apiManager_->waitForAPIEvent(kStoreDeviceToken, limits_.callMs);
    if (waited == KORAsyncAPIManager::kSignalled) {
      KOR_LOG(kLogLevelInfo, "Inside _storeDeviceToken wait signaled");
      result = true;
    } else {
      KOR_LOG(kLogLevelWarn, "Inside _storeDeviceToken. Wait timed out or failed wait return is %d",
              waited);
      sendKORErrorEvent(kStoreDeviceToken, TimeoutOrFailed(waited),
                        "KOR storeDeviceToken Failed after ProcessAuthorizationResultSync");
    }
  }
  // Reached by the failed authorization as well as by both ends of the wait, so a later call can
  // add the entry again.
  apiManager_->cleanResponse(kStoreDeviceToken);
  KOR_LOG(kLogLevelInfo, "Inside _storeDeviceToken done processing");
  return result;
}

bool KORWrapper::getTESKProfile(std::string& result) {
  const CallerGuard caller(*this);
  if (!caller.entered() || !controller_) return false;
  KOR_LOG(kLogLevelInfo, "Inside getTESKProfile");
  if (!apiManager_->addElement(kGetTESKProfile)) {
    KOR_LOG(kLogLevelWarn, "Failed to add entry for _getTESKProfile APi");
    return false;
  }
  // The first callback fills in the answer and signals the entry. WorkflowReadyCallback does not
  // signal this one, so an announced workflow alone does not end the wait.
  controller_->GetTeskAccessToken([this](RequestId id) { GetTeskAccessTokenProfileNotifier(id); },
                                  [this](RequestId id) { WorkflowReadyCallback(id); });
  bool answered = false;
  const int waited = apiManager_->waitForAPIEvent(kGetTESKProfile, limits_.callMs);
  if (waited == KORAsyncAPIManager::kSignalled) {
    KOR_LOG(kLogLevelInfo, "Inside _getTESKProfile wait signaled");
    // Data and status are read before cleanResponse clears the entry. The caller's string is
    // written only for a successful, non-empty answer and otherwise keeps its old content.
    const std::string data = apiManager_->getData(kGetTESKProfile);
    // Only a successful answer with a token response is a profile.
    answered = IsSuccess(apiManager_->getError(kGetTESKProfile)) && !data.empty();
    if (answered) result = data;
  } else {
    if (waited == KORAsyncAPIManager::kTimedOut) {
      sendKORErrorEvent(kGetTESKProfile, "Timeout", "");
    } else {
      sendKORErrorEvent(kGetTESKProfile, "Failed",
                        apiManager_->getError(kGetTESKProfile).message());
    }
    KOR_LOG(kLogLevelWarn, "Inside _getTESKProfile. Wait timed out or failed wait return is %d",
            waited);
  }
  apiManager_->cleanResponse(kGetTESKProfile);
  return answered;
}

bool KORWrapper::getTESKDeviceID(std::string& deviceId) {
  const CallerGuard caller(*this);
  if (!caller.entered() || !controller_) return false;
  KOR_LOG(kLogLevelInfo, "Inside getTESKDeviceID");
  // The controller answers this directly, so there is no entry to add and no wait.
  const KorController::DeviceIdResult answer = controller_->GetDeviceId();
  if (!IsSuccess(answer.status)) {
    KOR_LOG(kLogLevelWarn, "Can't get DeviceID");
    sendKORErrorEvent("getTESKDeviceID", "Failed", answer.status.message());
    return false;
  }
  // A failed status returns earlier and leaves the caller's string alone, while an empty id
  // overwrites it before the call returns false.
  deviceId = answer.deviceId;
  if (deviceId.empty()) {
    KOR_LOG(kLogLevelWarn, "Can't get DeviceID (empty)");
    sendKORErrorEvent("getTESKDeviceID", "Failed", "KOR GetTESKDeviceID is Empty");
    return false;
  }
  return true;
}

bool KORWrapper::getUserGuid(std::string& guid) {
  const CallerGuard caller(*this);
  if (!caller.entered() || !controller_) return false;
  KOR_LOG(kLogLevelInfo, "Inside getUserGuid");
  // The caller's string is overwritten in either case; an empty GUID is what makes the call return
  // false.
  guid = controller_->GetUserGuid();
  return !guid.empty();
}

bool KORWrapper::getProxyCredentials(std::string& userName, std::string& password) {
  const CallerGuard caller(*this);
  if (!caller.entered() || !controller_) return false;
  KOR_LOG(kLogLevelInfo, "Inside getProxyCredentials");
  const auto answer = controller_->GetProxyCredentials();
  // The presence of a result decides, not the status, and both output strings stay untouched when
  // there is none.
  if (!answer.result) {
    KOR_LOG(kLogLevelWarn, "Inside getProxyCredentials. result can't be retrived");
    return false;
  }
  KOR_LOG(kLogLevelInfo, "Inside getProxyCredentials. result retrived");
  userName = answer.result->user;
  password = answer.result->password;
  return true;
}

bool KORWrapper::setProxyCredentials(const std::string& userName, const std::string& password,
                                     bool saveOnDisk) {
  const CallerGuard caller(*this);
  if (!caller.entered() || !controller_) return false;
  // Logs only whether the credentials are to be saved, and leaves the name and password out.
  KOR_LOG(kLogLevelInfo, "Inside setProxyCredentials saveondisk %d", saveOnDisk ? 1 : 0);
  const std::error_code status = controller_->SetProxyCredentials(userName, password, saveOnDisk);
  if (IsSuccess(status)) return true;
  sendKORErrorEvent("StoreProxyCredentials", "Failed", status.message());
  KOR_LOG(kLogLevelError, "setProxyCredentials Failed Error: Status:'%d' %s", status.value(),
          status.message().c_str());
  return false;
}

int32_t KORWrapper::getNetorkCheckState() {
  KOR_LOG(kLogLevelInfo, "Inside getNetorkCheckState.");
  int32_t notAsked = kNetworkNotAsked;
  // Changes the state only if it is still 0, so the first question turns "not asked" into usable,
  // while a state set earlier by WorkflowReadyCallback is kept: if it is already kMachineOffline,
  // the exchange fails and kMachineOffline is returned. A failed exchange writes the current value
  // into its first argument, which is why that is a local copy and not the constant.
  networkState_.compare_exchange_strong(notAsked, ::UserProfile::kNetworkUsable);
  return networkState_;
}

std::string KORWrapper::getWorkflowresultFromMap(int32_t number) {
  KOR_LOG(kLogLevelInfo, "Inside getWorkflowresultFromMap for workflow %d", number);
  const NamedLockGuard guard(workflowLock_);
  const auto found = workflowResults_.find(number);
  // Returns a copy made under the lock, since a callback may replace the entry at any moment. A
  // number that is not in the map gives "", which the callers treat like an empty workflow.
  return found == workflowResults_.end() ? "" : found->second;
}

bool KORWrapper::addWorkflowresultToMap(int32_t number, const std::string& workflow) {
  KOR_LOG(kLogLevelInfo, "Inside addWorkflowresultToMap for workflow %d", number);
  const NamedLockGuard guard(workflowLock_);
  workflowResults_[number] = workflow;
  return true;
}

void KORWrapper::ProfileReadyCallback(RequestId requestId) {
  KOR_LOG(kLogLevelInfo, "Inside _ProfileReadyCallback. Successfully fetched profile updates");
  KOR_LOG(kLogLevelInfo, "Inside _ProfileReadyCallback value. %d",
          controller_->GetProfile(requestId).status.value());
  // The initial profile takes precedence: while its entry stands, a profile counts as the first
  // answer and a waiting storeDeviceToken is not signalled. With neither entry present the profile
  // is only logged.
  if (apiManager_->checkEntry(kInitializeProfile)) {
    KOR_LOG(kLogLevelInfo,
            "Inside _ProfileReadyCallback expecting callback after intialize Profile call");
    apiManager_->setEvent(kInitializeProfile);
  } else if (apiManager_->checkEntry(kStoreDeviceToken)) {
    KOR_LOG(kLogLevelInfo,
            "Inside _ProfileReadyCallback expecting callback after storeDeviceToken call");
    apiManager_->setEvent(kStoreDeviceToken);
  }
}

void KORWrapper::WorkflowReadyCallback(RequestId requestId) {
  KOR_LOG(kLogLevelInfo, "Inside _WorkflowReadyCallback");
  // Resetting a unique_ptr clears the pointer before it runs the destructor, so a callback that
  // arrives while the controller is shutting down finds null here.
  if (!controller_) {
    KOR_LOG(kLogLevelInfo, "Inside _WorkflowReadyCallback. Controller does not exists");
    return;
  }
  const std::string workflow = controller_->GetWorkflow(requestId);
  KOR_LOG(kLogLevelInfo, "Inside _WorkflowReadyCallback workflow retrived is %s",
          zelvo::korcontroller::MaskQueryValues(workflow).c_str());
  // A waiting getLUMOURL takes the workflow whatever its id is, and the return skips the network
  // states and the initial entry below.
  if (apiManager_->checkEntry(kGetLUMOURL)) {
    KOR_LOG(kLogLevelInfo, "Inside _WorkflowReadyCallback expecting a LUMO URL");
    // Stored before the event is set, because the woken caller reads the map straight away.
    addWorkflowresultToMap(kLumoWorkflow, workflow);
    apiManager_->setEvent(kGetLUMOURL);
    return;
  }
  Json::Value value;
  // Text that is not an object gives an empty id, which matches no network state but still lets
  // the initial wait end below.
  const std::string id = ParseObject(workflow, value) ? MemberText(value, "id") : "";
  if (id == "PROXY_AUTH_REQUIRED_SYSTEM_PREF" || id == "PROXY_AUTH_REQUIRED_SYSTEM_PREF_RESIDUAL") {
    KOR_LOG(kLogLevelInfo, "Inside _WorkflowReadyCallback proxy error occured %s", id.c_str());
    // Stays until another such workflow replaces it; getNetorkCheckState does not turn it back
    // into usable.
    networkState_ = ::UserProfile::kProxyAuthenticationRequired;
  } else if (id == "MACHINE_OFFLINE") {
    KOR_LOG(kLogLevelInfo, "Inside _WorkflowReadyCallback Network error occured %s", id.c_str());
    networkState_ = ::UserProfile::kMachineOffline;
  }
  // Any workflow that gets this far ends the initial wait, since it too is an answer to the start.
  if (apiManager_->checkEntry(kInitializeProfile)) {
    KOR_LOG(kLogLevelInfo,
            "Inside _WorkflowReadyCallback expecting callback after intialize Profile call");
    apiManager_->setEvent(kInitializeProfile);
  }
}

void KORWrapper::GetTeskAccessTokenProfileNotifier(RequestId requestId) {
  KOR_LOG(kLogLevelInfo, "Inside GetTeskAccessToken_profileNotifier");
  // An answer that comes after the caller has given up finds its entry gone and is dropped.
  if (!apiManager_->checkEntry(kGetTESKProfile)) {
    KOR_LOG(kLogLevelWarn,
            "Inside GetTeskAccessToken_profileNotifier not expecting any response from KOR");
    return;
  }
  const auto answer = controller_->GetTeskAccessToken(requestId);
  // Data and status go in before the event, as the woken caller reads both at once. A missing
  // result is stored as "", which getTESKProfile does not accept as a profile even with a
  // successful status.
  apiManager_->setData(kGetTESKProfile, answer.result ? answer.result->response : "");
  apiManager_->setError(kGetTESKProfile, answer.status);
  apiManager_->setEvent(kGetTESKProfile);
}

}  // namespace signin
