/*
 * Takes the install from finding the package library to acting on its result. Two state handlers
 * registered with the workflow each start a thread: the first locates, checks and loads the
 * library and then sets INSTALL_ZOV, the second runs the library's blocking install call and
 * passes its status to finishInstall, which picks the next state. States are set before a thread
 * starts, so that the thread's own changes come later. Both threads work on this object, so it
 * joins them before it goes.
 */
#include "installer/install/package_library_handoff.h"

#include <unistd.h>

#include <vector>

#include "foundation/files/file_utils.h"
#include "foundation/text/version_utils.h"
#include "installer/app/application_context.h"
#include "installer/log/installer_log.h"
#include "installer/workflow/neighbours/analytics.h"
#include "installer/workflow/neighbours/analytics_events.h"
#include "installer/workflow/neighbours/asset_downloader.h"
#include "installer/workflow/workflow_manager.h"

namespace {

constexpr char kCategory[] = "WorkflowManager";
constexpr char kLibraryName[] = "ZelvoDORN.dylib";
// Folder under the temp location that is emptied and made anew whenever the library has to be
// downloaded or copied.
constexpr char kWorkFolderName[] = "OVWUR";
using analytics_events::kInstallEndCode;
using analytics_events::kInstallFatalErrorCode;

// Arguments pass through to a printf-style format, so strings must be given as c_str().
template <typename... Args>
void Log(tarvo::LogLevel level, const char* format, Args... args) {
  LogToInstaller(InstallerLogHook, level, kCategory, format, args...);
}

// Takes the path by value because the FileUtils call edits its argument in place; the caller's
// string stays as it was. PathIn works the same way.
std::string ParentFolder(std::string path) {
  FileUtils::GetParentFolderPath(path);
  return path;
}

std::string PathIn(std::string folder, const std::string& name) {
  FileUtils::AppendPathComponent(folder, name);
  return folder;
}

// Both ESD modes load the library that lies beside the bundle. For passing on a sourcePath,
// runLibraryWorkflow accepts only kInstallModeESD.
bool IsESDLayout(int32_t installMode) {
  return installMode == ApplicationContext::kInstallModeESD ||
         installMode == ApplicationContext::kInstallModeOEMESD;
}

}  // namespace

// The handlers capture this, so the workflow must not run either state after this object is
// destroyed.
PackageLibraryHandoff::PackageLibraryHandoff(ApplicationContext& context, WorkflowManager& workflow,
                                             std::shared_ptr<WorkflowClock> clock)
    : context_(context), workflow_(workflow), clock_(std::move(clock)) {
  workflow_.setStateHandler(DOWNLOAD_AND_LOAD_DORN, [this] { downloadAndLoadDORN(); });
  workflow_.setStateHandler(INSTALL_ZOV, [this] { StartInstallWorkflow(); });
}

PackageLibraryHandoff::~PackageLibraryHandoff() { joinThreads(); }

// A handle exists only if a thread was started and not yet joined, so this is harmless when
// nothing ran.
void PackageLibraryHandoff::joinThreads() {
  if (downloadThread_.GetThreadHandle()) downloadThread_.Stop(nullptr, false);
  if (installThread_.GetThreadHandle()) installThread_.Stop(nullptr, false);
}

// Handler of DOWNLOAD_AND_LOAD_DORN. The work normally moves to a thread; if none can be started,
// it is done on the calling thread, which then blocks until it is over, but the run still goes on.
void PackageLibraryHandoff::downloadAndLoadDORN() {
  // An earlier run has ended (its failure was reported before the retry came); join it.
  if (downloadThread_.GetThreadHandle()) downloadThread_.Stop(nullptr, false);
  // Set before the thread starts, so a quick thread's next state is not overwritten.
  workflow_.setCurrentState(DOWNLOADING_DORN);
  if (downloadThread_.Start(&PackageLibraryHandoff::downloadDORNThreadProc, this, nullptr) &&
      downloadThread_.GetThreadHandle()) {
    Log(tarvo::kLogLevelInfo, "DORN downloading in new thread");
    return;
  }
  Log(tarvo::kLogLevelWarn, "failed to create a new install DORN thread.");
  handleDownloadDORNState();
}

// Plain function for the thread to start with; self is the handoff passed to Start.
void PackageLibraryHandoff::downloadDORNThreadProc(void* self) {
  static_cast<PackageLibraryHandoff*>(self)->handleDownloadDORNState();
}

// Ends in INSTALL_ZOV, whose handler starts the install, or in a reported error.
void PackageLibraryHandoff::handleDownloadDORNState() {
  Log(tarvo::kLogLevelInfo, "inside handleDownloadDORNState");
  if (loadPackageLibrary()) {
    // The same 5 is the lowest value processProgress produces, so the bar does not jump back when
    // the library starts reporting.
    workflow_.setInstallProgress(5);
    workflow_.setCurrentState(INSTALL_ZOV);
    workflow_.syncStateToPeer();
    return;
  }
  Log(tarvo::kLogLevelError, "Failed in download or load DORN ");
  // A failure nobody reported would leave the run waiting here for ever.
  if (workflow_.getCurrentState() == DOWNLOADING_DORN &&
      workflow_.getCurrentUIAction() != UI_ACTION_WAITING_FOR_USER) {
    // A failed bootstrap download, for one, comes back from locateLibrary without a handleError
    // call there. An unchanged state with no alert waiting for the user is taken to mean that
    // nothing was reported.
    workflow_.setErrorDetail("DORNDownloadFailure");
    workflow_.handleError(DORN_STATUS_ERROR, false);
  }
}

// Sets libraryPath from one of three sources: the resources folder beside the bundle, a fresh
// download, or a copy of the library already installed. On false the path must not be used.
bool PackageLibraryHandoff::locateLibrary(std::string& libraryPath) {
  if (IsESDLayout(context_.installMode)) {
    // A bundle at /x/Setup.app, for example, gives /x/resources/ZelvoDORN.dylib.
    libraryPath = PathIn(PathIn(ParentFolder(context_.bundlePath()), "resources"), kLibraryName);
    return true;
  }
  const std::string tempLocation = context_.getTempLocation();
  const std::string workFolder = PathIn(tempLocation, kWorkFolderName);
  // The order matters: an empty temp location is refused before anything is deleted, since the
  // work folder would then be a bare relative name. An existing folder has to go completely, so
  // that no library or marker of an earlier run is picked up below.
  if (tempLocation.empty() ||
      (FileUtils::PathExists(workFolder) &&
       !FileUtils::DeleteDirectoryAtPath(workFolder, true, nullptr, false, true)) ||
      !FileUtils::CreateDirectoryPath(workFolder, false)) {
    Log(tarvo::kLogLevelError, "Failed to make the folder %s", workFolder.c_str());
    workflow_.setErrorDetail("OVWURFolderFailure");
    workflow_.handleError(DORN_STATUS_FILE_CREATE_ERROR, false);
    return false;
  }
  std::string installedCopy;
  FileUtils::GetFolderPath(FOLDER_ZELVO_DESKTOP_COMMON, installedCopy);
  installedCopy = PathIn(PathIn(installedCopy, "Core"), kLibraryName);

  VersionInfo required;
  ParseVersionString(workflow_.zovApplication.bootstrapPackageVersion, required);
  VersionInfo installed;
  if (!FileUtils::GetDynamicLibraryVersion(installedCopy, installed)) {
    Log(tarvo::kLogLevelInfo, "Failed to get the DORN version from location: %s",
        installedCopy.c_str());
    // Drops whatever the failed read may have left, so the comparison sees a default version and
    // not a partial one.
    installed = VersionInfo();
  }

  // Only an older installed copy leads to a download; an equal or newer one is reused.
  if (CompareVersions(installed, required) == -1) {
    AssetDownloader* downloader = context_.assetDownloader();
    if (downloader == nullptr) {
      workflow_.setErrorDetail("OVWURDownloadInitFailure");
      workflow_.handleError(DORN_STATUS_ERROR, false);
      return false;
    }
    // Returns without calling handleError; handleDownloadDORNState reports the failure if nobody
    // else has.
    if (!downloader->downloadBootstrapPackage(workflow_.zovApplication.bootstrapPackageManifestUrl,
                                              workFolder)) {
      Log(tarvo::kLogLevelError, "Failed in download DORN ");
      return false;
    }
    std::vector<std::string> markers;
    FileUtils::GetFilesWithExtension(workFolder, "dornx", markers, true);
    // Exactly one marker file names the folder of the library: OVWUR/sub/a.dornx leads to
    // OVWUR/sub/ZelvoDORN.dylib. With none or several the choice would be unclear, so the top of
    // the work folder is used.
    libraryPath = markers.size() == 1 ? PathIn(ParentFolder(markers.front()), kLibraryName)
                                      : PathIn(workFolder, kLibraryName);
    return true;
  }
  // What gets loaded is the copy in the work folder, not the installed file.
  libraryPath = PathIn(workFolder, kLibraryName);
  if (!FileUtils::CopyFile(installedCopy, libraryPath, false)) {
    Log(tarvo::kLogLevelInfo, "failed to copy dorn library from machine to %s",
        libraryPath.c_str());
    workflow_.handleError(DORN_STATUS_FILE_COPY_ERROR, false);
    return false;
  }
  Log(tarvo::kLogLevelInfo, "DORN dll is latest on machine");
  return true;
}

// An already loaded library is kept, so a retry neither empties the work folder nor downloads
// again. Otherwise the file is located, then checked and loaded in one call, and each failing
// status from that call is reported with its own log line or code.
bool PackageLibraryHandoff::loadPackageLibrary() {
  if (packageLibrary_.isLoaded()) return true;
  std::string libraryPath;
  if (!locateLibrary(libraryPath)) return false;
  std::string chain;
  switch (packageLibrary_.loadVerified(libraryPath, chain)) {
    case DornLibrary::LoadStatus::kLoaded:
      Log(tarvo::kLogLevelInfo, "DORN validation successful");
      return true;
    case DornLibrary::LoadStatus::kUntrustedSigner:
      Log(tarvo::kLogLevelError,
          "DORN Validation Failed:Process certificate didnt match to Zelvo certificate! "
          "CANameChain: %s",
          chain.c_str());
      workflow_.handleError(DORN_STATUS_DORN_VALIDATION_FAILURE, false);
      return false;
    case DornLibrary::LoadStatus::kLoadFailed:
      // The signer was accepted and only the loading failed, which is why the success line comes
      // before the error.
      Log(tarvo::kLogLevelInfo, "DORN validation successful");
      Log(tarvo::kLogLevelError, "Could not load %s: %s", libraryPath.c_str(),
          packageLibrary_.lastError().c_str());
      workflow_.setErrorDetail("DORNLoadFailure");
      workflow_.handleError(DORN_STATUS_ERROR, false);
      return false;
    case DornLibrary::LoadStatus::kWritableByOthers:
      Log(tarvo::kLogLevelError, "The library %s or its folder can be changed by others",
          libraryPath.c_str());
      workflow_.handleError(DORN_STATUS_FILE_CORRUPTED, false);
      return false;
    // These share the report after the switch. There is no default label, so a compiler can warn
    // when a new LoadStatus is not handled.
    case DornLibrary::LoadStatus::kCannotOpen:
    case DornLibrary::LoadStatus::kNotRegularFile:
    case DornLibrary::LoadStatus::kChainEmpty:
      break;
  }
  Log(tarvo::kLogLevelError, "could not get the CANameChain of the library %s",
      libraryPath.c_str());
  workflow_.handleError(DORN_STATUS_FILE_CORRUPTED, false);
  return false;
}

// Handler of INSTALL_ZOV. It allows one install at a time, guarded by installRunning_, which the
// install thread clears when it is done.
void PackageLibraryHandoff::StartInstallWorkflow() {
  if (installRunning_) {
    const auto handle = installThread_.GetThreadHandle();
    Log(tarvo::kLogLevelWarn, "StartInstallWorkflow: thread (%d) is already running",
        handle ? static_cast<int>(*handle) : 0);
    workflow_.setErrorDetail("InstallThreadRunning");
    workflow_.handleError(DORN_STATUS_ERROR, false);
    // The first install is still going, so the state is put back to INSTALLING_ZOV after
    // handleError and the run keeps following it.
    workflow_.setCurrentState(INSTALLING_ZOV);
    workflow_.syncStateToPeer();
    return;
  }
  // The flag is down, so an earlier thread has finished its work; it still has to be joined before
  // the thread object is used again.
  if (installThread_.GetThreadHandle()) installThread_.Stop(nullptr, false);
  // Raised before the start: a quick thread could otherwise clear the flag first and have it
  // raised again behind it, and later installs would be refused.
  installRunning_ = true;
  // Set before the thread starts, so a quick thread's next state is not overwritten.
  workflow_.setCurrentState(INSTALLING_ZOV);
  if (!installThread_.Start(&PackageLibraryHandoff::installThreadEntry, this, nullptr) ||
      !installThread_.GetThreadHandle()) {
    // No thread will clear the flag now, so it has to be done here.
    installRunning_ = false;
    Log(tarvo::kLogLevelWarn, "failed to create a new install workflow thread.");
    workflow_.setErrorDetail("InstallThreadCreationFailure");
    workflow_.handleError(DORN_STATUS_ERROR, false);
    // Set after handleError, so the run ends whatever state that call chose.
    workflow_.setCurrentState(TERMINATE_WUR);
  }
  workflow_.syncStateToPeer();
}

// The flag falls only after InstallThreadProc has returned, so a second install is refused until
// finishInstall has dealt with the result of the first.
void PackageLibraryHandoff::installThreadEntry(void* self) {
  auto* handoff = static_cast<PackageLibraryHandoff*>(self);
  handoff->InstallThreadProc();
  handoff->installRunning_ = false;
}

void PackageLibraryHandoff::InstallThreadProc() {
  const uid_t effective = geteuid();
  const uid_t real = getuid();
  // An effective user that is neither root nor the real user is switched back to the real one.
  // With effective 0 and real 501 nothing changes and the install keeps its root rights. The
  // effective id belongs to the whole process, so other threads see the change too. If the switch
  // fails, this is logged and the install goes on.
  if (effective != 0 && effective != real) {
    Log(tarvo::kLogLevelInfo, "Mismatch in euid: %d and uid:%d", static_cast<int>(effective),
        static_cast<int>(real));
    if (seteuid(real) != 0) Log(tarvo::kLogLevelError, "seteuid failed");
  }
  Log(tarvo::kLogLevelInfo, "Installing latest Zelvo Orvane");
  // An answer left from an earlier attempt must not be taken for one to this install: a leftover
  // CONFIRMED would stop the library at its first event that is not plain progress.
  workflow_.setQuitStatus(QUIT_STATUS_NONE);
  finishInstall(runLibraryWorkflow());
}

std::string PackageLibraryHandoff::progressText() const {
  return std::to_string(workflow_.getProgressBlock().progress);
}

// Only the install end code counts from the install start; any other name, the empty one included,
// counts from the download start. The result is empty if that start was never recorded or is not
// before the present time, so a phase of length zero gives "" and not "0".
std::string PackageLibraryHandoff::getPhaseDuration(const std::string& eventName) const {
  // The start times are written in the library's callback and may be read on another thread, hence
  // the load() calls.
  const int64_t start =
      eventName == kInstallEndCode ? installStartTime_.load() : downloadStartTime_.load();
  const int64_t now = clock_->now();
  if (start <= 0 || start >= now) return "";
  return std::to_string(now - start);
}

// Runs on the install thread and sorts the result into cancelled, failed, installed and no update
// needed. Each branch sets the next state itself, and Ingest events are sent only if an install
// start was recorded.
void PackageLibraryHandoff::finishInstall(int32_t result) {
  workflow_.setErrorCode(result);
  const std::string statusName = workflow_.getDornStatusName(result);
  const std::string progress = progressText();
  IngestWrapper& ingest = context_.ingestWrapper();
  const std::string workflowName = ingest.getInstallWorkflowName();
  // Measured once, before any reporting, so that waiting in handleError does not lengthen the
  // times.
  const std::string installTime = getPhaseDuration(kInstallEndCode);
  const std::string totalTime = getPhaseDuration("");

  // Checked first, so a run the user quit counts as cancelled even if the library returned success
  // or another error.
  if (result == DORN_STATUS_DOWNLOAD_CANCELED || workflow_.isQuitByUser()) {
    Log(tarvo::kLogLevelError, "Installation of ZOV is cancelled");
    const AnalyticsParams params{
        {"event.value", progress}, {"ovi.installTime", installTime}, {"ovi.totalTime", totalTime}};
    if (ingest.isInstallStarted()) {
      ingest.sendErrorEvent("", workflowName, "cancel", result, "install", statusName, 0, params);
    }
    workflow_.setCurrentState(TERMINATE_WUR);
    // Nobody quits a silent run: a cancelled install is a failure its script must see.
    if (context_.isSilent) {
      // A quit run may have returned success, which would not show up as a failure, so the
      // cancelled status is reported in its place.
      workflow_.handleError(result == DORN_STATUS_SUCCESS ? DORN_STATUS_DOWNLOAD_CANCELED : result,
                            false);
    }
  } else if (result != DORN_STATUS_SUCCESS && result != DORN_STATUS_NO_UPDATE_NEEDED) {
    workflow_.setCurrentState(FATAL_ERROR_STATE);
    AnalyticsParams params;
    // The status entry point is optional; without it the failure is reported with fewer details.
    if (const DornGetInstallStatusFn getStatus = packageLibrary_.getInstallStatus()) {
      char* statusXml = nullptr;
      getStatus(&statusXml);
      if (statusXml != nullptr) {
        context_.etsWrapper().setInstallStatusText(statusXml);
        ingest.addDORNStatusData(statusXml, params);
        // The text belongs to the library, so it is handed back to the library's own function, and
        // only after both wrappers have used it.
        if (const DornFreeStringFn freeString = packageLibrary_.freeString()) {
          freeString(&statusXml);
        }
      }
    }
    context_.etsWrapper().sendInstallFatalErrorEvent(statusName);
    // Assigned after the status data was added, so these three values win over entries of the same
    // name.
    params["event.value"] = progress;
    params["ovi.installTime"] = installTime;
    params["ovi.totalTime"] = totalTime;
    if (ingest.isInstallStarted()) {
      ingest.sendErrorEvent(kInstallFatalErrorCode, workflowName, "error", result, "install",
                            statusName, 0, params);
    }
    workflow_.handleError(result, false);
  } else if (result == DORN_STATUS_SUCCESS) {
    workflow_.setErrorCode(0);
    context_.etsWrapper().sendInstallEndEvent();
    const AnalyticsParams params{{"ovi.installTime", installTime}, {"ovi.totalTime", totalTime}};
    if (ingest.isInstallStarted()) {
      ingest.sendEvent(kInstallEndCode, workflowName, "install", "end", progress, params);
    }
    Log(tarvo::kLogLevelInfo, "ZOV installation is completed successfully");
    workflow_.setCurrentState(POST_ZOV_INSTALL_ADMIN);
  } else {
    // The code stored at the top of this function would otherwise stay behind as an error. No
    // update needed counts as a good end and goes on to the same state as a finished install, but
    // without an end event and with the desktop app marked as not installed.
    workflow_.setErrorCode(0);
    Log(tarvo::kLogLevelInfo, "OVD update not available");
    workflow_.setDesktopAppInstalled(false);
    workflow_.setCurrentState(POST_ZOV_INSTALL_ADMIN);
  }
  // One sync after all branches, so the peer sees the final state together with its error code.
  workflow_.syncStateToPeer();
}
