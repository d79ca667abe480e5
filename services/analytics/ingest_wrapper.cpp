/*
 * Collects facts about the machine, the product and the user as common fields, merges them into
 * each event and queues the result with the Ingest back end. initialize runs once and moves the
 * phase from new to running; shutdown ends it for good, and events after that are dropped. The
 * send methods build the fields of one event and pass them to createAndSendEvent, which refreshes
 * the common fields first. mutex_ guards the phase, the common fields and the flags, and is
 * released before calling methods that lock it themselves.
 */
#include "services/analytics/ingest_wrapper.h"

#include "foundation/system/hardware_facts.h"
#include "foundation/system/os_facts.h"
#include "foundation/text/string_utils.h"
#include "installer/app/application_context.h"
#include "installer/log/installer_log.h"
#include "installer/workflow/neighbours/analytics_events.h"
#include "installer/workflow/neighbours/view_mediator.h"
#include "installer/workflow/workflow_manager.h"
#include "services/analytics/analytics_manager.h"
#include "services/analytics/ingest_api.h"
#include "services/analytics/workflow_id_files.h"
#include "services/analytics/wrapper_support.h"

namespace services {
namespace {

using namespace analytics_events;

constexpr char kCategory[] = "Ingest";
constexpr char kProject[] = "ovinstaller-service";
constexpr char kIngestType[] = "vexolin";
constexpr int kStageEnvironment = 1;
constexpr int kProductionEnvironment = 2;

// The rest of `text` after its first letter as a non-zero number, when it is one.
bool NonZeroNumberAfter(const std::string& text, char letter, std::string& number) {
  // Accepts the letter followed by digits only: with 'P', "P127" gives "127", while "P", "P0",
  // "P12a" and "C127" are refused. On refusal `number` is left as it was.
  if (text.size() < 2 || text[0] != letter) return false;
  const std::string rest = text.substr(1);
  for (const char c : rest) {
    if (c < '0' || c > '9') return false;
  }
  if (StringUtils::utilStringToInt64(rest) == 0) return false;
  number = rest;
  return true;
}

// Whether web single sign-on is in use, and whether a social sign-in runs on the sign-in page.
bool ShowsSSOInfo() {
  // Without a view mediator the answer is false, so callers need no check of their own.
  const IViewMediator* view = Context().viewMediator();
  return view != nullptr && view->showSSOInfo();
}

bool SocialSignIn() {
  const IViewMediator* view = Context().viewMediator();
  return view != nullptr && view->socialSignIn();
}

}  // namespace

// The processor-name thread uses this object, and destroying a std::thread that is still joinable
// ends the process, so shutdown has to join it first.
IngestWrapper::~IngestWrapper() { shutdown(); }

void IngestWrapper::initialize(bool esdLayout) {
  {
    // Claims the start under the lock, so of two callers only one goes on, and a call after
    // shutdown does nothing. The lock ends with this block because initCommonFields takes it again
    // below.
    std::lock_guard lock(mutex_);
    if (phase_ != Phase::kNew) return;
    phase_ = Phase::kRunning;
  }
  ApplicationContext& context = Context();
  if (AnalyticsFramework::IngestInitialize(
          context.logger(),
          context.configXml.isStage() ? kStageEnvironment : kProductionEnvironment, nullptr,
          nullptr) != AnalyticsFramework::kAnalyticsSuccess) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "Failed to initialize Ingest framework");
  }
  const std::string serviceUrl = context.configXml.getIngestServiceUrl();
  // A configured URL replaces the one chosen by environment. It has to be set after
  // IngestInitialize, which sets the address itself.
  if (!serviceUrl.empty()) AnalyticsFramework::IngestSetHost(serviceUrl.c_str());

  int32_t bitness = 0;
  // Stays "0" when the bitness cannot be read, so "source.os_version" then ends in ":0".
  std::string osBitness = "0";
  if (GetCurrentOSBitness(bitness)) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelTrace, kCategory, "os bitness Received is  %d",
                   bitness);
    osBitness = Decimal(bitness);
  } else {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                   "Error getting the OS Bitness");
  }
  OSVersion version;
  GetCurrentOSVersion(version);
  // For version 14.5.1 the user agent ends in "/Mac-14.5", without the patch number, while
  // osVersionText is "14.5.1".
  const std::string userAgent = std::string("Orvane/") + kInstallerVersion + "/Mac-" +
                                Decimal(version.major) + "." + Decimal(version.minor);
  const std::string osVersionText =
      Decimal(version.major) + "." + Decimal(version.minor) + "." + Decimal(version.patch);

  // Reads the processor name on a thread of its own, so initialize does not wait for it. The
  // thread may finish before or after initCommonFields, and "source.device" survives in both
  // cases. It captures this object, so it must be joined before the object goes away.
  hardwareThread_ = std::thread([this] {
    std::map<std::string, std::string> cpu;
    if (GetCPUDetails(cpu)) {
      const auto name = cpu.find("name");
      if (name != cpu.end()) setCommonField("source.device", name->second);
    } else {
      LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                     "Failed to get hardware CPU parameters from the machine");
    }
  });
  initCommonFields(esdLayout, userAgent, osVersionText, osBitness);
}

// Gathers the values into a local map without the lock and takes it only for the final merge, so
// slow lookups do not hold up other threads.
void IngestWrapper::initCommonFields(bool esdLayout, const std::string& userAgent,
                                     const std::string& osVersionText,
                                     const std::string& osBitness) {
  ApplicationContext& context = Context();
  ConfigXml& config = context.configXml;
  std::string generated;
  // This call also fills `generated`, which becomes "context.init", so it has to run before the
  // map below is built.
  const std::string contextGuid = config.getOrCreateContextGuid(generated);
  std::string componentName;
  // The first source that applies wins: a context name "ABC" gives "ABC:OVI", then the ESD layout,
  // then the configured component, then the default. refreshCommonFields may later change the
  // result to "EDT", though not when it is "ESD".
  if (!config.getContextComName().empty()) {
    componentName = config.getContextComName() + ":OVI";
  } else if (esdLayout) {
    componentName = "ESD";
  } else if (!config.getComponent().empty()) {
    componentName = config.getComponent();
  } else {
    componentName = "OV Installer";
  }
  // These fields are present even when their value is empty, unlike the ones in whenSet, which are
  // left out.
  std::map<std::string, std::string> fields = {
      {"event.workflow", "Bootstrap"},
      {"event.category", "DESKTOP"},
      {"event.offline", "false"},
      {"event.language", context.locale},
      {"event.user_agent", userAgent},
      {"event.device_guid", getWorkflowID(nullptr, 1)},
      {"env.com.name", componentName},
      {"content.id", config.getSapCode()},
      {"content.name", config.getProductName()},
      {"consumer.client_id", "RMPX"},
      {"consumer.name", "Zelvo Orvane"},
      {"source.name", "OV Installer"},
      {"source.platform", GetPlatformName()},
      {"source.version", kInstallerVersion},
      {"source.client_id", context.userProfile().clientId()},
      {"source.os_version", osVersionText + ":" + osBitness},
      {"context.guid", contextGuid},
      {"context.init", generated},
      {"context.params", config.getContextParamsString()},
      {"ui.view_type", context.isSilent ? "cli" : "ui"},
      {"ovi.wur_version", kInstallerVersion},
  };
  const std::pair<const char*, std::string> whenSet[] = {
      {"event.visitor_guid", config.getVisitorGuid()}, {"exp.campaign_id", config.getCampaignId()},
      {"exp.variation_id", config.getVariationId()},   {"env.svc.name", config.getContextSvcName()},
      {"ovi.webContext", config.getContextParams()},
  };
  for (const auto& [name, value] : whenSet) {
    if (!value.empty()) fields[name] = value;
  }
  std::lock_guard lock(mutex_);
  // The update mode is read for this field at this moment, so setUpdateMode must be called before
  // initialize to be reflected in it. getInstallWorkflowName, in contrast, reads the mode on each
  // call.
  fields["env.fw.name"] = updateMode_ ? "update" : "fresh";
  // The processor-name thread may have been first.
  fields.merge(commonFields_);
  // merge moved over only the names that `fields` lacks: a "source.device" set earlier is kept,
  // and for a name present in both the value built above wins.
  commonFields_ = std::move(fields);
}

std::map<std::string, std::string> IngestWrapper::commonFields() const {
  // Returns a copy made under the lock, so the caller can read it while other threads change the
  // fields.
  std::lock_guard lock(mutex_);
  return commonFields_;
}

void IngestWrapper::setCommonField(const std::string& name, const std::string& value) {
  // An empty value does not clear a field. What was known before stays, for instance the user's id
  // when the profile returns nothing this time.
  if (value.empty()) return;
  std::lock_guard lock(mutex_);
  commonFields_[name] = value;
}

// Runs for each event that is created, because the profile, session and version values can change
// or become known after initialize. It must be called without mutex_ held.
void IngestWrapper::refreshCommonFields() {
  ApplicationContext& context = Context();
  UserProfile& profile = context.userProfile();
  setCommonField("event.org_guid", profile.orgIds());
  setUserGuid(profile.userId());
  setUserServiceLevel(profile.serviceLevel());
  setUserServiceCode(profile.serviceCode());
  setCommonField("event.session_guid", context.getSessionId());
  const std::string version = context.getSelfUpdateVersion();
  // One version value serves three field names.
  for (const char* name : {"env.com.version", "consumer.version", "content.author"}) {
    setCommonField(name, version);
  }
  setCountryCode(profile.countryCode());
  const bool edt = context.getIsEDTWorkflow() == "true";
  // Taken only now, because the setters above lock the same mutex one field at a time.
  std::lock_guard lock(mutex_);
  if (!installedVersion_.empty()) commonFields_["ovi.current_version"] = installedVersion_;
  // An ESD layout keeps its name; another component name gives way to "EDT" in that workflow.
  if (edt && commonFields_["env.com.name"] != "ESD") commonFields_["env.com.name"] = "EDT";
}

void IngestWrapper::setUpdateMode(bool update) {
  std::lock_guard lock(mutex_);
  updateMode_ = update;
}

void IngestWrapper::setInstalledVersion(const std::string& version) {
  std::lock_guard lock(mutex_);
  installedVersion_ = version;
}

std::string IngestWrapper::getInstallWorkflowName() const {
  // Takes mutex_, so it must not be called by code that already holds it.
  std::lock_guard lock(mutex_);
  return updateMode_ ? kOVIUpdate : kOVIInstall;
}

// Derives the workflow name from the current screen. The sign-in screens share one group whose
// name depends on whether single sign-on is shown, the main and launch screens depend on the
// update mode, and a screen not listed gives an empty name.
std::string IngestWrapper::getWorkflowName() const {
  const bool sso = ShowsSSOInfo();
  switch (Context().workflowManager().getCurrentScreen()) {
    case NO_SCREEN: return kBootStrap;
    case SPINNER_BEFORE_WELCOME_SCREEN:
    case WELCOME_SCREEN:
    case ELEVATION_PERMISSIONS_SCREEN: return kElevationSSOPII;
    case SPINNER_BETWEEN_WELCOME_LUMO:
    case LUMO_SCREEN:
    case SPINNER_BEFORE_LUMO_TYPE3:
    case SPINNER_AFTER_LUMO_TYPE3:
    case SPINNER_AFTER_LUMO_SCREEN:
    case SPINNER_BEFORE_WEBSSO_POLLING_SCREEN:
    case SPINNER_AFTER_WEBSSO_POLLING_SCREEN: return sso ? kSSO : kLUMO;
    case SURVEY_SCREEN:
    case SPINNER_AFTER_SURVEY_SCREEN: return kSurvey;
    case GDPR_SCREEN: return kPII;
    case MAIN_SCREEN:
    case LAUNCH_SCREEN: return getInstallWorkflowName();
    default: return "";
  }
}

void IngestWrapper::setDownloadStarted(bool started) {
  std::lock_guard lock(mutex_);
  downloadStarted_ = started;
}

bool IngestWrapper::isDownloadStarted() const {
  std::lock_guard lock(mutex_);
  return downloadStarted_;
}

void IngestWrapper::setInstallStarted(bool started) {
  std::lock_guard lock(mutex_);
  installStarted_ = started;
}

bool IngestWrapper::isInstallStarted() const {
  std::lock_guard lock(mutex_);
  return installStarted_;
}

void IngestWrapper::setProxyCredentials(const std::string& username, const std::string& password) {
  {
    std::lock_guard lock(mutex_);
    // Outside the running phase the credentials are ignored. After shutdown the call would
    // otherwise reach getInstance and create a fresh manager.
    if (phase_ != Phase::kRunning) return;
  }
  AnalyticsFramework::IngestSetProxyCredentials(username.c_str(), password.c_str());
}

void IngestWrapper::setUserGuid(const std::string& guid) {
  setCommonField("event.user_guid", guid);
}

void IngestWrapper::setUserServiceLevel(const std::string& level) {
  setCommonField("user.service_level", level);
}

void IngestWrapper::setUserServiceCode(const std::string& code) {
  setCommonField("user.service_code", code);
}

void IngestWrapper::setCountryCode(const std::string& code) {
  setCommonField("ovi.countryCode", code);
}

// Adds the values found in the status XML under names starting with "ovi.", replacing entries of
// the same name. Invalid XML is logged and leaves `params` unchanged.
void IngestWrapper::addDORNStatusData(const std::string& statusXml, AnalyticsParams& params) {
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelTrace, kCategory,
                 "Inside addDORNStatusData | DORNStatusXML: %s", statusXml.c_str());
  const auto statusParams = InstallResultParams(statusXml);
  if (!statusParams) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                   "Inside addDORNStatusData | Invalid XML");
    return;
  }
  for (const auto& [name, value] : *statusParams) params["ovi." + name] = value;
}

void IngestWrapper::addQuitProgressParams(AnalyticsParams& params) {
  const ProgressBlock progress = Context().workflowManager().getProgressBlock();
  params["ovi.minutes_left_min"] = Decimal(progress.minutesLeftMin);
  params["ovi.minutes_left_max"] = Decimal(progress.minutesLeftMax);
  params["ovi.progress_while_quit"] = Decimal(progress.progress);
}

// Splits the error code text by its first letter: "P127" gives code "127" of type "dorn", "C42"
// gives "42" of type "ovim". Anything else, "P0" included, is passed whole with type "nev".
// Without a code text neither field is set.
void IngestWrapper::addErrorParams(AnalyticsParams& params) {
  const WorkflowManager& workflow = Context().workflowManager();
  const std::string codeText = workflow.getErrorCodeText();
  if (!codeText.empty()) {
    std::string number;
    if (NonZeroNumberAfter(codeText, 'P', number)) {
      params["event.error_code"] = number;
      params["event.error_type"] = "dorn";
    } else if (NonZeroNumberAfter(codeText, 'C', number)) {
      params["event.error_code"] = number;
      params["event.error_type"] = "ovim";
    } else {
      params["event.error_code"] = codeText;
      params["event.error_type"] = "nev";
    }
  }
  // Independent of the code above, so a detail can be sent even when there is no error code.
  const std::string detail = workflow.getErrorDetail();
  if (!detail.empty()) params["ovi.sub_error_code"] = detail;
}

void IngestWrapper::sendEvent(const std::string& context, const std::string& subCategory,
                              const std::string& type, const std::string& subType,
                              const std::string& value, const AnalyticsParams& params) {
  AnalyticsParams fields;
  if (!context.empty()) fields["event.context_guid"] = context;
  fields["event.subcategory"] = subCategory;
  fields["event.type"] = type;
  fields["event.subtype"] = subType;
  if (!value.empty()) fields["event.value"] = value;
  // insert skips names that are already there, so the arguments win over `params`. An empty
  // `value` or `context` was not set above, and `params` may then supply it.
  fields.insert(params.begin(), params.end());
  createAndSendEvent(fields);
}

void IngestWrapper::sendErrorEvent(const std::string& context, const std::string& subCategory,
                                   const std::string& subType, int32_t errorCode,
                                   const std::string& errorType,
                                   const std::string& errorDescription, int32_t subErrorCode,
                                   const AnalyticsParams& params) {
  AnalyticsParams fields;
  if (!context.empty()) fields["event.context_guid"] = context;
  fields["event.subcategory"] = subCategory;
  fields["event.type"] = kError;
  fields["event.subtype"] = subType;
  // Code 127 with sub-code 5 gives "127|5", and with sub-code 0 just "127". When the main code is
  // 0 the field is left out, sub-code included, unless `params` brings its own.
  if (errorCode != 0) {
    fields["event.error_code"] =
        Decimal(errorCode) + (subErrorCode != 0 ? "|" + Decimal(subErrorCode) : "");
  }
  fields["event.error_type"] = errorType;
  fields["event.error_desc"] = errorDescription;
  fields.insert(params.begin(), params.end());
  createAndSendEvent(fields);
}

void IngestWrapper::sendQuitEvent() {
  ApplicationContext& context = Context();
  const WorkflowManager& workflow = context.workflowManager();
  const int32_t screen = workflow.getCurrentScreen();
  std::string subCategory;
  std::string value;
  AnalyticsParams fields;
  // A range test that depends on the order of the screen constants: a screen inserted between
  // these two counts as part of the sign-in.
  if (screen >= SPINNER_BEFORE_WELCOME_SCREEN && screen <= SPINNER_AFTER_WEBSSO_POLLING_SCREEN) {
    if (ShowsSSOInfo()) {
      subCategory = kSSO;
    } else {
      subCategory = kLUMO;
      // Distinguishes a social sign-in from the plain one; the other branches leave the value
      // empty, so no "event.value" is sent for them.
      value = SocialSignIn() ? "social-lumo" : "lumo";
    }
  } else if (screen == SURVEY_SCREEN || screen == SPINNER_AFTER_SURVEY_SCREEN) {
    subCategory = kSurvey;
  } else if (screen == GDPR_SCREEN) {
    subCategory = kPII;
  } else if (screen == MAIN_SCREEN || screen == LAUNCH_SCREEN) {
    subCategory = getInstallWorkflowName();
    // The progress figures go along only from the main screen, not from the launch screen, though
    // both share a subcategory.
    if (screen == MAIN_SCREEN) addQuitProgressParams(fields);
  }
  addErrorParams(fields);
  fields["event.pagename"] = WorkflowManager::getScreenName(screen);
  fields["ovi.screen_time_elapsed"] = Decimal(workflow.clock().now() - context.screenShownTime);
  fields["ovi.workflow_state"] = WorkflowManager::getStateName(workflow.getCurrentState());
  sendEvent(kQuitClicked, subCategory, kClick, "quit", value, fields);
}

// Returns true once the event is queued, which does not mean it has been delivered. False means it
// was dropped or that creating, filling or queueing it failed.
bool IngestWrapper::createAndSendEvent(const AnalyticsParams& fields) {
  {
    std::lock_guard lock(mutex_);
    // Stopping here keeps a late event from creating a fresh manager after shutdown. Events before
    // initialize are not caught by this check; for them the queued send fails, as no sender is
    // running.
    if (phase_ == Phase::kEnded) {
      LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                     "Analytics have ended; an Ingest event is dropped.");
      return false;
    }
  }
  std::string handle;
  int result = AnalyticsFramework::IngestCreateEvent(&handle, kProject, kIngestType);
  if (result != AnalyticsFramework::kAnalyticsSuccess) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                   "Error in creating Ingest event.");
    return false;
  }
  // Must run before the copy below so that this event carries the current values, and outside the
  // lock because it takes mutex_ itself.
  refreshCommonFields();
  AnalyticsParams merged;
  {
    std::lock_guard lock(mutex_);
    // Works on a copy from here on, so the lock is not held while the back end is called.
    merged = commonFields_;
  }
  // A common field keeps its value, except the event's own workflow name.
  merged.insert(fields.begin(), fields.end());
  // insert has kept the common "Bootstrap", so the event's own workflow name has to be assigned
  // explicitly.
  if (const auto workflow = fields.find("event.workflow"); workflow != fields.end()) {
    merged["event.workflow"] = workflow->second;
  }
  for (const auto& [name, value] : merged) {
    result =
        AnalyticsFramework::IngestAddEventProperty(handle.c_str(), name.c_str(), value.c_str());
    // The first failure ends the loop and its code is kept, so the send below is skipped and the
    // code appears in the log.
    if (result != AnalyticsFramework::kAnalyticsSuccess) break;
  }
  if (result == AnalyticsFramework::kAnalyticsSuccess) {
    // The API key serves as the batch key, so queued events with the same key can go out in one
    // request that carries it.
    result =
        AnalyticsFramework::IngestSendEvent(Context().configXml.getIngestApiKey().c_str(),
                                            handle.c_str(), AnalyticsFramework::kSendModeQueued);
  }
  if (result != AnalyticsFramework::kAnalyticsSuccess) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                   "Error in adding parameter to ingest event.Ingest Error code : %d", result);
    return false;
  }
  return true;
}

// Can be called repeatedly: the phase is read and ended under one lock, so only the first call
// after initialize finds it running and stops the back end. Ending the phase first turns away new
// events while the queued ones are sent.
void IngestWrapper::shutdown() {
  bool running = false;
  {
    std::lock_guard lock(mutex_);
    running = phase_ == Phase::kRunning;
    phase_ = Phase::kEnded;
  }
  // Joined without holding mutex_, because the thread may be waiting for that lock in
  // setCommonField and the two would block each other.
  if (hardwareThread_.joinable()) hardwareThread_.join();
  if (!running) return;
  // The wait has to come before IngestTerminate, which ends the instance that owns the queue. Its
  // result is not examined, so the termination follows either way.
  AnalyticsFramework::IngestWaitForQueuedEvents(kQueueWaitSeconds);
  AnalyticsFramework::IngestTerminate();
}

}  // namespace services
