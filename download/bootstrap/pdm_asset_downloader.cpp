/*
 * Runs each download to its end on the calling thread: fills an init record from the host, creates
 * a manager for that one call, starts it and polls until it pauses, stops or completes, or the
 * installer quits. A failure is passed to the host as a workflow code before false is returned,
 * while quitting returns false with no report. Progress events come back to this object through
 * the intercept set in the init record.
 */
#include "download/bootstrap/pdm_asset_downloader.h"

#include <cstdio>
#include <iostream>
#include <thread>
#include <utility>

#include "download/bootstrap/bootstrap_catalogue.h"
#include "download/pdm/package_download_manager.h"
#include "download/pdm/pdm_log.h"
#include "foundation/files/file_utils.h"
#include "foundation/logging/log_level.h"
#include "foundation/system/nev_utils_log.h"
#include "installer/log/installer_log.h"

namespace bootstrap {
namespace pdm = zelvo::PackageDownloadManager;

namespace {

constexpr char kCategory[] = "AssetDownloader";
constexpr char kCatalogueFileName[] = "applications.xml";

template <typename... Args>
void Log(tarvo::LogLevel level, const char* format, Args... args) {
  LogToInstaller(InstallerLogHook, level, kCategory, format, args...);
}

// The manager of one download, destroyed (and its thread joined) however the download ends.
class ManagerHandle {
 public:
  ManagerHandle() { pdm::createPackageDownloadManager(&handle_); }
  ~ManagerHandle() { pdm::destroyPackageDownloadManager(&handle_); }
  // A copy would hold the same handle and destroy its manager a second time.
  ManagerHandle(const ManagerHandle&) = delete;
  ManagerHandle& operator=(const ManagerHandle&) = delete;
  pdm::PdmHandle* get() { return &handle_; }

 private:
  pdm::PdmHandle handle_ = nullptr;
};

// A pause with an error counts as an end because nothing here resumes the manager; without it the
// polling would go on.
bool Ended(int32_t status) {
  return status == pdm::PDM_STATUS_PAUSED_WITH_ERROR ||
         status == pdm::PDM_STATUS_STOPPED_WITH_ERROR || status == pdm::PDM_STATUS_COMPLETED;
}

}  // namespace

// Looks the code up in a fixed table, so -190 gives 204, and a code that is not listed, such as
// -7, gives 201.
int32_t mapPdmErrorToWorkflowError(int32_t pdmCode) {
  static constexpr std::pair<int32_t, int32_t> kTable[] = {
      {0, 0},      {-230, 46},  {-220, 203}, {-190, 204}, {-60, 205}, {-50, 206}, {-45, 207},
      {-30, 208},  {-20, 209},  {-15, 210},  {-10, 211},  {-8, 212},  {-4, 213},  {-3, 214},
  };
  for (const auto& [pdmError, workflowError] : kTable) {
    if (pdmError == pdmCode) return workflowError;
  }
  return 201;
}

PdmAssetDownloader::PdmAssetDownloader(std::unique_ptr<AssetDownloaderHost> host,
                                       std::chrono::milliseconds pollInterval)
    : host_(std::move(host)), pollInterval_(pollInterval) {}

pdm::PdmInitData PdmAssetDownloader::initData(pdm::PdmWorkflowType type) {
  pdm::PdmLoggerHolder::instance().set(host_->logger(), "Bootstrapper");
  pdm::PdmInitData data;
  pdm::initPdmInitData(data);
  data.workflowType = type;
  data.verifySignature = false;
  // The manager calls back into this object, which must therefore outlive it; the callers keep the
  // manager local to one method call.
  data.intercept = this;
  const std::string proxyUser = host_->proxyUserName();
  // Without a user name the proxy preferences keep their initial values and the password is not
  // asked for.
  if (!proxyUser.empty()) {
    data.preferences.proxyUserName = proxyUser;
    data.preferences.proxyPassword = host_->proxyPassword();
  }
  return data;
}

// Checks for quitting once per round, so a quit is noticed after about one poll interval at the
// latest, plus the time of the calls. On false, status is left untouched.
bool PdmAssetDownloader::waitForEnd(pdm::PdmHandle* handle, pdm::PdmErrorInfo& error,
                                    int32_t& status) {
  pdm::PdmStatus current;
  pdm::initPdmStatus(current);
  do {
    if (host_->isShuttingDown()) {
      Log(tarvo::kLogLevelInfo, "Download cancelled: the installer is quitting");
      return false;
    }
    pdm::getPackageDownloadStatus(handle, &current);
    pdm::getPackageDownloadError(handle, &error);
    std::this_thread::sleep_for(pollInterval_);
  } while (!Ended(current.status));
  // Read again after the last sleep, so that an error recorded slightly later than the ending
  // status is still seen.
  pdm::getPackageDownloadError(handle, &error);
  status = current.status;
  return true;
}

bool PdmAssetDownloader::downloadApplicationsXml(std::string& path) {
  pdm::PdmInitData data = initData(pdm::PDM_WORKFLOW_FILE);
  ManagerHandle manager;
  pdm::PdmErrorInfo error;
  pdm::initPdmErrorInfo(error, 0, true, "");
  const std::string folder = host_->tempFolder();
  data.initiatorUrl = buildPackageServiceUrl(host_->packageServiceUrl(), host_->platformId(),
                                             host_->versionToInstall(), host_->osVersion());
  data.operationUrl = folder;
  data.targetFileName = kCatalogueFileName;
  data.preferences.isSingleStreamFileDownload = true;
  path = folder + "/" + kCatalogueFileName;
  // A catalogue left by an earlier attempt could otherwise be taken for the new answer.
  if (FileUtils::PathExists(path)) FileUtils::DeleteFile(path);
  // Starting is tried only after initialisation has returned 0; either failure is reported as code
  // 1, not retryable.
  if (pdm::initPackageDownloadManager(manager.get(), data) != 0 ||
      pdm::startPackageDownloadManager(manager.get()) != 0) {
    host_->handleError(1, false);
    return false;
  }
  int32_t status = 0;
  if (!waitForEnd(manager.get(), error, status)) return false;
  if (error.code != 0) {
    host_->handleError(mapPdmErrorToWorkflowError(error.code), error.userRetryable);
    return false;
  }
  return true;
}

bool PdmAssetDownloader::downloadBootstrapPackage(const std::string& manifestUrl,
                                                  const std::string& targetFolder) {
  pdm::PdmInitData data = initData(pdm::PDM_WORKFLOW_PACKAGE);
  ManagerHandle manager;
  data.initiatorUrl = manifestUrl;
  // The manifest names its assets relative to the folder it is served from.
  data.assetBaseUrl = manifestUrl.substr(0, manifestUrl.rfind('/') + 1);
  if (!data.assetBaseUrl.empty()) data.assetBaseUrl.pop_back();
  data.operationUrl = targetFolder;
  if (pdm::initPackageDownloadManager(manager.get(), data) != 0) {
    Log(tarvo::kLogLevelError, "Failed to initialize OVWUR asset downloader");
    // Set before the failure is reported, so the detail is in place when the workflow handles it.
    host_->setErrorDetail("OVWURDownloadInitFailure");
    host_->handleError(1, false);
    return false;
  }
  if (pdm::startPackageDownloadManager(manager.get()) != 0) {
    Log(tarvo::kLogLevelError, "Failed to start OVWUR asset download");
    host_->setErrorDetail("OVWURDownloadFailure");
    host_->handleError(1, false);
    return false;
  }
  pdm::PdmErrorInfo error;
  pdm::initPdmErrorInfo(error, 0, true, "");
  int32_t status = 0;
  if (!waitForEnd(manager.get(), error, status)) return false;
  // The status only picks the log line, and the error code below decides the result. A plain
  // success also logs the last line, with error 0.
  if (status == pdm::PDM_STATUS_PAUSED_WITH_ERROR) {
    Log(tarvo::kLogLevelError, "PDM paused with error in downloading DORN with error %d",
        error.code);
  } else if (status == pdm::PDM_STATUS_STOPPED_WITH_ERROR) {
    Log(tarvo::kLogLevelError, "PDM stopped with fatal error in downloading DORN with error %d",
        error.code);
  } else {
    Log(tarvo::kLogLevelInfo, "PDM completed with error in downloading DORN with error %d",
        error.code);
  }
  if (error.code != 0) {
    host_->handleError(mapPdmErrorToWorkflowError(error.code), error.userRetryable);
    return false;
  }
  return true;
}

int PdmAssetDownloader::parseApplicationsXml(ZovApplication& application, const std::string& path,
                                             int /*progress*/) {
  // The qualifier is needed: inside the class the bare name finds this method and hides the free
  // function.
  return bootstrap::parseApplicationsXml(
      application, path, {.platformId = host_->platformId(),
                          .configManifestUrl = host_->configManifestUrl()});
}

int PdmAssetDownloader::onEvent(int32_t* eventType, void* data, uint64_t /*size*/) {
  if (eventType == nullptr) return 0;
  // The error record is read by polling once the download ends, so error events need nothing.
  if (*eventType == pdm::PDM_EVENT_PROGRESS && data != nullptr) {
    // The cast relies on the event type checked above, as data comes untyped.
    std::cout << "Progress of PDM is " << static_cast<const pdm::PdmStatus*>(data)->progress
              << std::endl;
  }
  return 0;
}

}  // namespace bootstrap
