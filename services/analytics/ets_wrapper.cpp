/*
 * Turns installer milestones into events and passes them to the ETS function set. The public send
 * methods decide whether an event is due and which parameters it has, then meet in sendETSEvent,
 * which starts the back end if necessary, creates the event, adds session, caller and download
 * parameters in that order, and sends it. Download and install events depend on flags set by their
 * start events, so those calls must come first. The flags, the phase and the session values share
 * one mutex that is not recursive, so a send method releases it before going on to sendETSEvent.
 */
#include "services/analytics/ets_wrapper.h"

#include <atomic>
#include <cmath>
#include <ctime>

#include "foundation/system/os_facts.h"
#include "installer/app/application_context.h"
#include "installer/install/dorn_status_names.h"
#include "installer/log/installer_log.h"
#include "installer/workflow/neighbours/analytics_events.h"
#include "installer/workflow/workflow_manager.h"
#include "services/analytics/analytics_manager.h"
#include "services/analytics/ets_api.h"
#include "services/analytics/workflow_id_files.h"
#include "services/analytics/wrapper_support.h"

namespace services {
namespace {

using namespace analytics_events;

constexpr char kCategory[] = "ETSWrapper";
constexpr char kClientAppName[] = "zovc_client";
constexpr char kETSPrefix[] = "zovc";
// The function set refuses an empty sub-code, so this placeholder goes with every event sent here.
constexpr char kNullSubCode[] = "NULL_SUB_CODE";
// The production event-tracking service.
constexpr unsigned kEnvironment = 7;
// Both the table's name for code 0 and the value that sendDownloadFatalErrorEvent treats as "no
// sub-error"; the two uses have to stay the same text.
constexpr char kNoDownloadError[] = "ERROR_NONE";

// The download engine's error names, by code.
const std::map<int32_t, std::string>& DownloadErrorNames() {
  // Built on the first call, which the language makes thread-safe for a local static, and constant
  // afterwards, so lookups take no lock.
  static const std::map<int32_t, std::string> names = {
      {-100, "ERROR_RENAME_FAILED"},
      {-90, "ERROR_PATH_TOO_LONG"},
      {-80, "ERROR_BAD_PATH_NAME"},
      {-70, "ERROR_FILE_HANDLING"},
      {-60, "ERROR_DOWNLOAD_FILE_INVALID"},
      {-55, "ERROR_BITS_SWAPPED_ON_SERVER"},
      {-50, "ERROR_NETWORK_UNAVAILABLE"},
      {-45, "ERROR_SERVER_UNRESPONSIVE"},
      {-40, "ERROR_HTTP_FAILURE"},
      {-30, "ERROR_OUTPUT_DISK_FULL"},
      {-20, "ERROR_WRITE_PERMISSION"},
      {-15, "ERROR_HTTP_BYTE_RANGE_NOT_SUPPORTED"},
      {-10, "ERROR_INVALID_CONFIGURATION"},
      {-9, "ERROR_UNKNOWN"},
      {-8, "ERROR_PROXY_AUTHENTICATION_REQUIRED"},
      {-7, "ERROR_CLIENT_AUTHENTICATION_REQUIRED"},
      {-4, "ERROR_HTTP_INVALID_URL"},
      {0, kNoDownloadError},
  };
  return names;
}

// The proxy-mode event goes out once per process.
std::atomic<bool> proxyModeSent{false};

// The value truncated toward zero; 0 for one that is no number or beyond 32 bits.
std::string TruncatedDecimal(double value) {
  // The limits lie one beyond the 32-bit range because the fraction is dropped afterwards:
  // 2147483647.9 still gives 2147483647 and -2147483648.5 gives -2147483648. NaN passes both
  // comparisons, so it needs the finiteness check, and the cast below would be undefined for it.
  if (!std::isfinite(value) || value >= 2147483648.0 || value <= -2147483649.0) return "0";
  return Decimal(static_cast<int64_t>(value));
}

std::string OSVersionText() {
  OSVersion version;
  // An unknown version becomes an empty text; the OSVersion parameter is then sent empty, not left
  // out.
  if (!GetCurrentOSVersion(version)) return "";
  return Decimal(version.major) + "." + Decimal(version.minor) + "." + Decimal(version.patch);
}

std::string OSBitnessText() {
  int32_t bitness = 0;
  return GetCurrentOSBitness(bitness) ? Decimal(bitness) : "";
}

// Only these two codes report an outcome of the installation, so only they have the stored install
// result parsed and added.
bool CarriesInstallStatus(const std::string& eventCode) {
  return eventCode == kInstallEndCode || eventCode == kInstallFatalErrorCode;
}

// Second condition for the download details: sendETSEvent adds them when the code is one of these
// and a progress event was passed.
bool CarriesDownloadDetails(const std::string& eventCode) {
  return eventCode == kDownloadEndCode || eventCode == kDownloadFatalErrorCode;
}

}  // namespace

ETSWrapper::ETSWrapper() = default;

// May block for up to kQueueWaitSeconds while queued events leave. After an explicit shutdown it
// does nothing.
ETSWrapper::~ETSWrapper() { shutdown(); }

// The lock is held for the whole start, so when several threads send the first event together, one
// sets up the back end and the others wait, then find it running with the descriptor and OS texts
// filled in.
bool ETSWrapper::start() {
  std::lock_guard lock(mutex_);
  if (phase_ == Phase::kEnded) return false;
  if (phase_ == Phase::kRunning) return true;
  ApplicationContext& context = Context();
  AnalyticsFramework::ETSInitialize(context.logger(), kEnvironment, nullptr, nullptr);
  const std::string serviceUrl = context.configXml.getEventServiceUrl();
  // Comes after ETSInitialize because it replaces the host chosen there from the environment
  // number. Without a configured URL the environment's own host stays.
  if (!serviceUrl.empty()) AnalyticsFramework::ETSSetHost(serviceUrl.c_str());
  AnalyticsFramework::ETSCreateClientAppDescriptor(&descriptor_, kClientAppName, kInstallerVersion,
                                                   kETSPrefix);
  // Read once per start and reused by each event, instead of asking the system every time.
  osVersion_ = OSVersionText();
  osBitness_ = OSBitnessText();
  phase_ = Phase::kRunning;
  return true;
}

// The phase becomes kEnded before the wait, so events arriving meanwhile are dropped at once. It
// is also set when nothing was ever started, which keeps a later event from starting the back end.
// A second call finds the phase ended and returns.
void ETSWrapper::shutdown() {
  {
    std::lock_guard lock(mutex_);
    const bool running = phase_ == Phase::kRunning;
    phase_ = Phase::kEnded;
    if (!running) return;
  }
  // Waits without the lock, so that other threads can still reach ended() and the setters, and
  // before ETSTerminate, so that queued events get their chance to be posted.
  AnalyticsFramework::ETSWaitForQueuedEvents(kQueueWaitSeconds);
  AnalyticsFramework::ETSTerminate();
}

void ETSWrapper::setInstallMode(const std::string& mode) {
  std::lock_guard lock(mutex_);
  installMode_ = mode;
}

// Read when an event is built, so a change reaches later events only. While it is empty,
// ZOVC_Version_On_Machine is left out.
void ETSWrapper::setInstalledVersion(const std::string& version) {
  std::lock_guard lock(mutex_);
  installedVersion_ = version;
}

// Takes precedence over the profile's user id; setting it empty brings the profile's id back.
void ETSWrapper::setUserGuid(const std::string& guid) {
  std::lock_guard lock(mutex_);
  userGuid_ = guid;
}

// Replaces a code taken from the profile earlier. An empty code makes the next event ask the
// profile again.
void ETSWrapper::setCountryCode(const std::string& code) {
  std::lock_guard lock(mutex_);
  countryCode_ = code;
}

// Kept as raw text and parsed each time an install end or install fatal error event is built, so
// it has to be set before those are sent.
void ETSWrapper::setInstallStatusText(const std::string& xml) {
  std::lock_guard lock(mutex_);
  installStatusText_ = xml;
}

void ETSWrapper::setProxyCredentials(const std::string& username, const std::string& password) {
  // The credentials go straight to the back end and are not kept here, so it must be running; this
  // call may be the one that starts it. After shutdown they are ignored.
  if (!start()) return;
  AnalyticsFramework::ETSSetProxyCredentials(username.c_str(), password.c_str());
}

bool ETSWrapper::findDornStatusName(int32_t code, std::string& name) const {
  return FindDornStatusName(code, name);
}

// Leaves name untouched when the code is not in the table.
bool ETSWrapper::findDownloadErrorName(int32_t code, std::string& name) const {
  const auto found = DownloadErrorNames().find(code);
  if (found == DownloadErrorNames().end()) return false;
  name = found->second;
  return true;
}

void ETSWrapper::sendServiceEvent(const std::string& eventType) {
  sendETSEvent(kServiceEventCode, {{"eventType", eventType}}, nullptr, false);
}

void ETSWrapper::sendServiceEventWithParams(const std::string& eventName,
                                            const AnalyticsParams& params) {
  // Works on a copy because the caller's parameters are constant. An "eventType" among them is
  // replaced by the event name.
  AnalyticsParams withType = params;
  withType["eventType"] = eventName;
  sendETSEvent(kServiceEventCode, withType, nullptr, false);
}

void ETSWrapper::sendProxyModeEvent() {
  // exchange returns the old value, so of several threads calling at once only one goes on. The
  // flag is set before the send and belongs to the process, so an event dropped after shutdown
  // still uses it up, and another wrapper will not send it again.
  if (proxyModeSent.exchange(true)) return;
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelTrace, kCategory,
                 "Sending proxy ETS event : eventType : %s", kProxyMode);
  sendServiceEvent(kProxyMode);
}

void ETSWrapper::sendCarouselLoadEvent(int start) {
  {
    std::lock_guard lock(mutex_);
    // Start and end have a flag each. Testing and setting under one lock lets a single caller
    // through; the send follows outside the block because sendETSEvent locks the same mutex.
    bool& sent = start != 0 ? carouselStartSent_ : carouselEndSent_;
    if (sent) return;
    sent = true;
  }
  sendServiceEvent(start != 0 ? kCarouselLoadStart : kCarouselLoadEnd);
}

void ETSWrapper::sendPIIConsentEvent(const AnalyticsParams& params, int alreadyAccepted) {
  // The consent event carries the service event's "eventType" as well.
  AnalyticsParams withType = params;
  withType["eventType"] = alreadyAccepted != 0 ? kPIIAlreadyAccepted : kPIINoticeContinue;
  sendETSEvent(kServiceEventCode, withType, nullptr, false);
  sendETSEvent(alreadyAccepted != 0 ? kConsentAlreadyAcceptedCode : kConsentAcceptedCode, withType,
               nullptr, false);
}

void ETSWrapper::sendQuitEvent() {
  // Checked here as well as in sendETSEvent, so that after shutdown the application context and
  // workflow are not consulted.
  if (ended(kQuitClicked)) return;
  ApplicationContext& context = Context();
  const WorkflowManager& workflow = context.workflowManager();
  // A copy, so the screen, error and state values below describe the same moment even if the
  // workflow moves on.
  const StateBlock state = workflow.getStateBlock();
  AnalyticsParams params;
  // On other screens the three progress parameters are absent, not zero.
  if (state.uiScreen == MAIN_SCREEN) {
    const ProgressBlock progress = workflow.getProgressBlock();
    params["minutes-left-min"] = Decimal(progress.minutesLeftMin);
    params["minutes-left-max"] = Decimal(progress.minutesLeftMax);
    params["progress-while-quit"] = Decimal(progress.progress);
  }
  const std::string errorCode = GetStateBlockText(state.errorCodeText);
  if (!errorCode.empty()) params["error-code-while-quit"] = errorCode;
  const std::string errorDetail = GetStateBlockText(state.errorDetail);
  if (!errorDetail.empty()) params["sub-error-code-while-quit"] = errorDetail;
  params["screen-while-quit"] = WorkflowManager::getScreenName(state.uiScreen);
  params["screen-time-elapsed"] = Decimal(workflow.clock().now() - context.screenShownTime);
  params["current-workflow-state"] = WorkflowManager::getStateName(state.state);
  sendServiceEventWithParams(kQuitClicked, params);
}

void ETSWrapper::sendDownloadStartEvent() {
  {
    std::lock_guard lock(mutex_);
    // Stays set for the rest of the wrapper's life, and is set even when the event itself is
    // dropped.
    downloadStarted_ = true;
  }
  sendETSEvent(kDownloadStartCode, {}, nullptr, false);
}

void ETSWrapper::sendDownloadRetryEvent(const std::string& codeText) {
  {
    std::lock_guard lock(mutex_);
    // Retries count only between the start of the download and the start of the install; outside
    // that window the call does nothing and logs nothing.
    if (!downloadStarted_ || installStarted_) return;
  }
  sendETSEvent(kDownloadRetryCode, {{"Error_Code", codeText}}, nullptr, false);
}

void ETSWrapper::sendDownloadEndEvent(const DornProgressEvent& event) {
  {
    std::lock_guard lock(mutex_);
    if (!downloadStarted_) return;
  }
  // The progress event is only borrowed: sendETSEvent turns its fields into text before it
  // returns, even though the send is queued.
  sendETSEvent(kDownloadEndCode, {}, &event, false);
}

void ETSWrapper::sendDownloadFatalErrorEvent(const std::string& errorName,
                                             const std::string& subErrorName, bool cancelled,
                                             const DornProgressEvent& event) {
  {
    std::lock_guard lock(mutex_);
    if (!downloadStarted_) return;
  }
  // Stands before the parameters are built because they read the application context.
  if (ended(kDownloadFatalErrorCode)) return;
  AnalyticsParams params = {
      {"Error_Code", errorName},
      {"ZOVC_ELEVATION_TIME", "0"},
      {"ZOVC_ELEVATION_ACTION", Context().isInstallHelperConnected() ? "YES" : "PRE_ELEVATION"},
      {"ZOVC_TypeCancel", cancelled ? "TRUE" : "FALSE"},
  };
  // Both an empty name and the name for code 0 mean that there is no sub-error, and the parameter
  // is then left out.
  if (!subErrorName.empty() && subErrorName != kNoDownloadError) {
    params["Error_SubCode"] = subErrorName;
  }
  // A cancelled download ends the installer: the event leaves before the call returns.
  sendETSEvent(kDownloadFatalErrorCode, params, &event, cancelled);
}

void ETSWrapper::sendInstallStartEvent() {
  {
    std::lock_guard lock(mutex_);
    // Opens the way for the install end and fatal error events, and at the same time stops further
    // download retry events.
    installStarted_ = true;
  }
  sendETSEvent(kInstallStartCode, {}, nullptr, false);
}

void ETSWrapper::sendInstallEndEvent() {
  {
    std::lock_guard lock(mutex_);
    if (!installStarted_) return;
  }
  sendETSEvent(kInstallEndCode, {}, nullptr, false);
}

void ETSWrapper::sendInstallFatalErrorEvent(const std::string& errorName) {
  {
    std::lock_guard lock(mutex_);
    if (!installStarted_) return;
  }
  sendETSEvent(kInstallFatalErrorCode, {{"Error_Code", errorName}}, nullptr, false);
}

ETSWrapper::Params ETSWrapper::installStatusParams() {
  std::string statusText;
  {
    std::lock_guard lock(mutex_);
    statusText = installStatusText_;
  }
  if (statusText.empty()) return {};
  // The text was copied under the lock and is parsed outside it. Text that cannot be parsed yields
  // no parameters, and the event is still sent.
  return InstallResultParams(statusText).value_or(Params{});
}

// Builds a vector, not a map, because the order of the parameters is part of what is sent and is
// checked by the tests.
ETSWrapper::Params ETSWrapper::sessionParams(const std::string& eventCode) {
  ApplicationContext& context = Context();
  UserProfile& profile = context.userProfile();
  std::string installMode, installedVersion, countryCode, osBitness, osVersion;
  {
    std::lock_guard lock(mutex_);
    countryCode = countryCode_;
  }
  // The profile's country code is used, and kept, until one is set.
  if (countryCode.empty()) {
    // The profile is asked without the lock. The second emptiness check lets a code set by
    // setCountryCode in the meantime win. An empty profile code leaves the field empty, so the
    // next event asks again.
    const std::string fromProfile = profile.countryCode();
    std::lock_guard lock(mutex_);
    if (countryCode_.empty()) countryCode_ = fromProfile;
  }
  {
    std::lock_guard lock(mutex_);
    installMode = installMode_;
    installedVersion = installedVersion_;
    countryCode = countryCode_;
    osBitness = osBitness_;
    osVersion = osVersion_;
  }
  Params params;
  auto add = [&params](const std::string& name, const std::string& value) {
    params.emplace_back(name, value);
  };
  // Separates two kinds of parameter: those given to add are present even when empty, such as
  // OSBit, while these are missing when empty, such as countryCode.
  auto addWhenSet = [&add](const std::string& name, const std::string& value) {
    if (!value.empty()) add(name, value);
  };
  // An id given in the context wins, and getWorkflowID is then not called; the same holds for the
  // installer's id below.
  const std::string workflowId =
      context.workflowId.empty() ? getWorkflowID(context.logger(), 1) : context.workflowId;
  const std::string installerWorkflowId = context.wurInstallerWorkflowID.empty()
                                              ? getWorkflowID(context.logger(), 2)
                                              : context.wurInstallerWorkflowID;
  add("OS", "mac");
  addWhenSet("Product_ID", context.configXml.getSapCode());
  add("ZOVC_Install_Mode", installMode);
  add("ZOVC_WUR_Version", kInstallerVersion);
  addWhenSet("ZOVC_Version_Downloading", context.getSelfUpdateVersion());
  addWhenSet("ZOVC_Version_On_Machine", installedVersion);
  add("OSBit", osBitness);
  add("ZOVC_OSBitness", osBitness);
  add("wurSessionID", context.getSessionId());
  add("webContext", context.configXml.getContextParams());
  add("source", "NEV");
  addWhenSet("countryCode", countryCode);
  add("wurWorkflowID", workflowId);
  add("wurInstallerWorkflowID", installerWorkflowId);
  addWhenSet("Organization_IDs", profile.orgIds());
  // Placed here so that the install result's parameters stand between Organization_IDs and
  // OSVersion.
  if (CarriesInstallStatus(eventCode)) {
    for (auto& param : installStatusParams()) params.push_back(std::move(param));
  }
  add("OSVersion", osVersion);
  add("OS_Lang", context.locale);
  add("edtWorkflow", context.getIsEDTWorkflow());
  return params;
}

bool ETSWrapper::ended(const std::string& eventCode) const {
  {
    std::lock_guard lock(mutex_);
    if (phase_ != Phase::kEnded) return false;
  }
  // Logged after the lock is released. The answer can be outdated by then, so sendETSEvent also
  // relies on start(), which tests the phase again under the lock.
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                 "Analytics have ended; the event %s is dropped.", eventCode.c_str());
  return true;
}

void ETSWrapper::sendETSEvent(const std::string& eventCode, const AnalyticsParams& params,
                              const DornProgressEvent* progress, bool synchronous) {
  // ended() comes first for its log line. start() must precede the reading of descriptor_, which
  // it fills in, and it refuses if a shutdown slipped in between.
  if (ended(eventCode) || !start()) return;
  std::string userGuid;
  std::string descriptor;
  {
    std::lock_guard lock(mutex_);
    userGuid = userGuid_;
    descriptor = descriptor_;
  }
  if (userGuid.empty()) userGuid = Context().userProfile().userId();

  std::string handle;
  if (AnalyticsFramework::ETSCreateEvent(
          &handle, eventCode.c_str(), kNullSubCode, userGuid.empty() ? nullptr : userGuid.c_str(),
          nullptr, nullptr, nullptr) != AnalyticsFramework::kAnalyticsSuccess) {
    return;
  }
  Params all = sessionParams(eventCode);
  // Appended, not merged: a caller's parameter with the name of a session parameter is added as a
  // second entry.
  all.insert(all.end(), params.begin(), params.end());
  if (progress != nullptr && CarriesDownloadDetails(eventCode)) {
    all.emplace_back("ZOVC_DL_Complete_BefCancel",
                     TruncatedDecimal(progress->downloadCompleteBeforeCancel));
    all.emplace_back("ZOVC_Install_Upgrade_BtnClickTime",
                     Decimal(progress->upgradeButtonClickTime));
    // Multiplied by eight before truncation, so a rate of 1.6 becomes 12.8 and is sent as "12";
    // truncating first would give "8".
    all.emplace_back("Tarvo_DownloadRate",
                     TruncatedDecimal(static_cast<double>(progress->downloadRate) * 8));
    // A null detail becomes an empty text, since a std::string must not be built from a null
    // pointer.
    all.emplace_back("Error_Subcode_Download_Detail",
                     progress->downloadDetail != nullptr ? progress->downloadDetail : "");
  }
  for (const auto& [name, value] : all) {
    AnalyticsFramework::ETSAddEventProperty(handle.c_str(), name.c_str(), value.c_str());
  }
  // A queued send leaves the posting to the sender thread. A synchronous one keeps the caller
  // until the post is done, including the one-second pause and second post when no acknowledgement
  // comes.
  AnalyticsFramework::ETSSendEvent(
      descriptor.c_str(), handle.c_str(),
      synchronous ? AnalyticsFramework::kSendModeSynchronous : AnalyticsFramework::kSendModeQueued);
}

}  // namespace services
