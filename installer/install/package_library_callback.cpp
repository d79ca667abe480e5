// The install call into the package-installation library and the answers to its callback.
#include <algorithm>
#include <atomic>

#include "foundation/xml/xml_parser.h"
#include "installer/app/application_context.h"
#include "installer/install/package_library_handoff.h"
#include "installer/log/installer_log.h"
#include "installer/workflow/neighbours/analytics.h"
#include "installer/workflow/neighbours/analytics_events.h"
#include "installer/workflow/workflow_manager.h"

namespace {

// Log category handed to LogToInstaller by the install call below.
constexpr char kCategory[] = "WorkflowManager";

// The callback the library is given carries no pointer of ours: it reaches the handoff whose
// install call is running, and nothing once that call has returned.
std::atomic<PackageLibraryHandoff*> activeHandoff{nullptr};

// Publishes the running handoff for exactly the scope of one install call; the destructor clears
// it however that scope is left. There is a single slot, so calls must not overlap or nest: the
// inner one would clear the pointer while the outer one still ran. Copying is deleted because a
// copy's destructor would also clear the slot early.
class ActiveHandoff {
 public:
  explicit ActiveHandoff(PackageLibraryHandoff* handoff) { activeHandoff = handoff; }
  ~ActiveHandoff() { activeHandoff = nullptr; }
  ActiveHandoff(const ActiveHandoff&) = delete;
  ActiveHandoff& operator=(const ActiveHandoff&) = delete;
};

// Overwrites the characters before clearing, because clear() alone only sets the length to zero
// and leaves the old text in the buffer. Pointers taken from the string's c_str() must no longer
// be in use when this runs.
void Wipe(std::string& text) {
  std::fill(text.begin(), text.end(), '\0');
  text.clear();
}

// Produces a data element with one sourcePath child. The chain stops at the first step that fails,
// so the text is fetched only from a complete tree.
bool BuildSourcePathXml(const std::string& sourcePath, std::string& xml) {
  XMLParser parser;
  XMLNodeRef root = nullptr;
  return parser.initWithXMLString("<data/>") && parser.getRootNode(root) &&
         parser.addChildToNode("sourcePath", sourcePath, root) && parser.getXMLString(xml);
}

}  // namespace

// The library takes a plain function pointer, so this static entry finds the object through
// activeHandoff. The pointer is loaded once into a local, so the null check and the call see the
// same value. A call that comes after the install call has ended is answered with STOP.
int32_t PackageLibraryHandoff::progressCallbackEntry(DornProgressEvent* event) {
  PackageLibraryHandoff* handoff = activeHandoff.load();
  if (handoff == nullptr) return DORN_ANSWER_STOP;
  return handoff->dornProgressCallback(event);
}

// Runs on the install thread and blocks until the library's workflow is over; meanwhile the
// library reports through progressCallbackEntry. The returned status goes straight to
// finishInstall.
int32_t PackageLibraryHandoff::runLibraryWorkflow() {
  // Copies that stay put until the call returns, whatever other threads do meanwhile.
  const std::string applicationEntry = workflow_.zovApplication.desktopApplicationEntryXml;
  std::string proxyUsername = context_.getProxyUsername();
  std::string proxyPassword = context_.getProxyPassword();
  // Value-initialised, so a field not assigned below reaches the library as zero or null.
  DornWorkflowParams params{};
  params.installMode = context_.installMode;
  params.callback = &PackageLibraryHandoff::progressCallbackEntry;
  // The params hold bare pointers into the local strings, so those strings must stay unchanged
  // until start() has returned.
  params.applicationEntryXml = applicationEntry.c_str();
  params.proxyUsername = proxyUsername.c_str();
  params.proxyPassword = proxyPassword.c_str();
  void* slot = nullptr;

  // Only kInstallModeESD with a non-empty sourcePath argument takes the entry point with data. The
  // OEM variant and an ESD run without the argument use the plain one.
  std::string sourcePath;
  const bool withData = context_.installMode == ApplicationContext::kInstallModeESD &&
                        context_.commandLineParser.getArgumentValue("sourcePath", sourcePath) &&
                        !sourcePath.empty();
  // Stays the result when the library does not offer the needed entry point, so finishInstall then
  // handles a failed install.
  int32_t result = DORN_STATUS_ERROR;
  {
    // The enclosing block ends before the credentials are wiped, so by then the callback entry no
    // longer leads to this handoff.
    ActiveHandoff active(this);
    if (withData) {
      LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                     "Passing sourcePath information to DORN");
      std::string dataXml;
      BuildSourcePathXml(sourcePath, dataXml);
      LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                     "Inside InstallThreadProc. Passing dataXML to DORN: %s", dataXml.c_str());
      if (const DornStartWorkflowWithDataFn start = packageLibrary_.startWorkflowWithData()) {
        result = start(&params, dataXml.c_str(), &slot);
      } else {
        workflow_.setErrorDetail("InvalidDORN");
      }
    } else if (const DornStartWorkflowFn start = packageLibrary_.startWorkflow()) {
      result = start(&params, &slot);
    } else {
      workflow_.setErrorDetail("InvalidDORN");
    }
  }
  // The answered copies are shared with answerProxyCredentials, which writes them under this same
  // mutex. They may go now because the library's call has returned; wiping them earlier would pull
  // the text from under pointers it was given.
  std::lock_guard lock(callbackMutex_);
  Wipe(answeredProxyUsername_);
  Wipe(answeredProxyPassword_);
  Wipe(proxyUsername);
  Wipe(proxyPassword);
  return result;
}

// Must be called with callbackMutex_ held. The event receives pointers into members, not locals,
// so they stay valid after the callback returns, until the next such answer or the wipe at the end
// of runLibraryWorkflow. The old copies are wiped first, since assignment alone need not overwrite
// all of their text.
void PackageLibraryHandoff::answerProxyCredentials(DornProgressEvent& event) {
  Wipe(answeredProxyUsername_);
  Wipe(answeredProxyPassword_);
  answeredProxyUsername_ = context_.getProxyUsername();
  answeredProxyPassword_ = context_.getProxyPassword();
  event.proxyUsername = answeredProxyUsername_.c_str();
  event.proxyPassword = answeredProxyPassword_.c_str();
}

// Turns one library event into an answer. A pending quit status is settled first, and only an
// event that passes that switch reaches processEvent. The HOLD, QUIT_DECLINED and RETRY cases, and
// STOP for a confirmed quit, therefore leave the event itself unreported.
int32_t PackageLibraryHandoff::dornProgressCallback(DornProgressEvent* event) {
  if (event == nullptr) return DORN_ANSWER_NO_RECORD;
  // Held for the whole callback, so events are handled one at a time even if the library reports
  // from several threads.
  std::lock_guard lock(callbackMutex_);
  // Nobody is left to answer a library that holds: it is told to stop.
  if (context_.isShuttingDown) return DORN_ANSWER_STOP;
  // Progress events are let through while a question is open or a quit is confirmed, so the bar
  // keeps moving; other events then get the holding or stopping answer.
  const bool plainProgress = event->eventType == DORN_EVENT_PROGRESS;
  switch (workflow_.getQuitStatus()) {
    case QUIT_STATUS_CONFIRMATION_SHOWN:
      if (!plainProgress) return DORN_ANSWER_HOLD;
      break;
    // The status is reset as the answer is given, so the library hears of the declined quit once
    // and its next event is processed normally.
    case QUIT_STATUS_DECLINED:
      workflow_.setQuitStatus(QUIT_STATUS_NONE);
      workflow_.syncStateToPeer();
      return DORN_ANSWER_QUIT_DECLINED;
    // The confirmed status survives progress events and is used up by the first other event. With
    // progress, progress, install start, for example, the first two are processed and the third
    // gets STOP.
    case QUIT_STATUS_CONFIRMED:
      if (plainProgress) break;
      workflow_.setQuitStatus(QUIT_STATUS_NONE);
      workflow_.syncStateToPeer();
      return DORN_ANSWER_STOP;
    // The event still carries the error being retried, so its code decides whether credentials go
    // along. It is not processed again, which would report the same error twice.
    case QUIT_STATUS_RETRY:
      workflow_.setQuitStatus(QUIT_STATUS_NONE);
      if (event->errorCode == DORN_STATUS_DOWNLOAD_PROXY_AUTHENTICATION_REQUIRED) {
        answerProxyCredentials(*event);
      }
      workflow_.syncStateToPeer();
      return DORN_ANSWER_RETRY;
    default:
      break;
  }
  return processEvent(*event);
}

// Called with callbackMutex_ held. The three download events are finished here and answered with
// CONTINUE; install start and other types go on to processProgress, which looks at the error code.
int32_t PackageLibraryHandoff::processEvent(DornProgressEvent& event) {
  ETSWrapper& ets = context_.etsWrapper();
  IngestWrapper& ingest = context_.ingestWrapper();
  const std::string workflowName = ingest.getInstallWorkflowName();
  switch (event.eventType) {
    case DORN_EVENT_DOWNLOAD_START:
      workflow_.setQuitStatus(QUIT_STATUS_LIBRARY_DOWNLOADING);
      // Download and total times in getPhaseDuration count from here.
      downloadStartTime_ = clock_->now();
      workflow_.syncStateToPeer();
      ets.sendDownloadStartEvent();
      ingest.sendEvent(analytics_events::kDownloadStartCode, workflowName, "download", "start",
                       progressText(), {});
      ingest.setDownloadStarted(true);
      return DORN_ANSWER_CONTINUE;
    // The ETS event goes out regardless, the Ingest one only if a download start was recorded
    // before it.
    case DORN_EVENT_DOWNLOAD_END: {
      workflow_.setQuitStatus(QUIT_STATUS_LIBRARY_DOWNLOAD_ENDED);
      workflow_.syncStateToPeer();
      ets.sendDownloadEndEvent(event);
      const AnalyticsParams params{{"ovi.downloadTime", getPhaseDuration("")}};
      if (ingest.isDownloadStarted()) {
        ingest.sendEvent(analytics_events::kDownloadEndCode, workflowName, "download", "end",
                         progressText(), params);
      }
      return DORN_ANSWER_CONTINUE;
    }
    // This only records the failure: handleError is not called, and the library is told to
    // continue. A cancelled download is reported under the same event code, but as "cancel"
    // instead of "error".
    case DORN_EVENT_DOWNLOAD_ERROR: {
      workflow_.setQuitStatus(QUIT_STATUS_LIBRARY_DOWNLOAD_ENDED);
      workflow_.syncStateToPeer();
      const std::string errorName = workflow_.getDornStatusName(event.errorCode);
      const std::string subErrorName = workflow_.getDownloadSubErrorName(event.subErrorCode);
      const bool cancelled = event.errorCode == DORN_STATUS_DOWNLOAD_CANCELED;
      const AnalyticsParams params{{"event.value", progressText()},
                                   {"ovi.downloadTime", getPhaseDuration("")}};
      ets.sendDownloadFatalErrorEvent(errorName, subErrorName, cancelled, event);
      if (ingest.isDownloadStarted()) {
        ingest.sendErrorEvent(analytics_events::kDownloadFatalErrorCode, workflowName,
                              cancelled ? "cancel" : "error", event.errorCode, "download",
                              errorName, event.subErrorCode, params);
      }
      return DORN_ANSWER_CONTINUE;
    }
    // Goes on to processProgress because a start event can carry an error or a progress value too.
    case DORN_EVENT_INSTALL_START:
      ets.sendInstallStartEvent();
      installStartTime_ = clock_->now();
      ingest.sendEvent(analytics_events::kInstallStartCode, workflowName, "install", "start",
                       progressText(), {});
      ingest.setInstallStarted(true);
      return processProgress(event);
    default:
      return processProgress(event);
  }
}

// An error is reported and answered with HOLD or STOP; without one, the event moves the bar and
// clears the last error.
int32_t PackageLibraryHandoff::processProgress(const DornProgressEvent& event) {
  if (event.errorCode != 0) {
    const bool retryable = event.retryable != 0;
    int32_t answer = DORN_ANSWER_STOP;
    // A silent run has nobody to retry: holding would wait for ever.
    if (retryable && !context_.isSilent) {
      // Set before handleError, so that a status set during or after that call is not overwritten
      // here. While it stands, events other than progress are also answered with HOLD.
      workflow_.setQuitStatus(QUIT_STATUS_CONFIRMATION_SHOWN);
      answer = DORN_ANSWER_HOLD;
    }
    workflow_.handleError(event.errorCode, retryable);
    return answer;
  }
  workflow_.setErrorCode(0);
  workflow_.syncStateToPeer();
  // Maps the library's 0 to 100 onto 5 to 100, the first 5 being set once the library is loaded. A
  // value of 20 gives 20 * 95 / 100 + 5 = 24; fractions are cut off.
  workflow_.setInstallProgress(static_cast<int>(event.progress * 95.0f / 100.0f + 5.0f));
  return DORN_ANSWER_CONTINUE;
}
