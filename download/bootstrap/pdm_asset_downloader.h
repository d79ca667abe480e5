#ifndef DOWNLOAD_BOOTSTRAP_PDM_ASSET_DOWNLOADER_H_
#define DOWNLOAD_BOOTSTRAP_PDM_ASSET_DOWNLOADER_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "download/pdm/package_download_manager.h"
#include "download/pdm/pdm_types.h"
#include "installer/workflow/neighbours/asset_downloader.h"

namespace tarvo {
class Logger;
}

namespace bootstrap {

// What the downloader reads of the running installer and where it reports failures. Each value
// is asked for when a download starts, so later changes (proxy credentials) are seen.
class AssetDownloaderHost {
 public:
  virtual ~AssetDownloaderHost() = default;
  virtual tarvo::Logger* logger() = 0;
  virtual std::string packageServiceUrl() = 0;
  virtual std::string versionToInstall() = 0;
  virtual std::string osVersion() = 0;
  virtual std::string platformId() = 0;
  virtual std::string tempFolder() = 0;
  virtual std::string configManifestUrl() = 0;
  virtual std::string proxyUserName() = 0;
  virtual std::string proxyPassword() = 0;
  virtual void setErrorDetail(const std::string& detail) = 0;
  virtual void handleError(int32_t code, bool retryable) = 0;
  // The installer is quitting: a download still running is cancelled instead of waited for.
  virtual bool isShuttingDown() = 0;
};

// The package download manager's error as the workflow's error code.
int32_t mapPdmErrorToWorkflowError(int32_t pdmCode);

// The catalogue and the bootstrap package through the package download manager.
// Thread safety: one download at a time; onEvent runs on the manager's thread.
class PdmAssetDownloader : public AssetDownloader,
                           public zelvo::PackageDownloadManager::IPdmIntercept {
 public:
  explicit PdmAssetDownloader(std::unique_ptr<AssetDownloaderHost> host,
                              std::chrono::milliseconds pollInterval = std::chrono::milliseconds(100));

  bool downloadApplicationsXml(std::string& path) override;
  bool downloadBootstrapPackage(const std::string& manifestUrl,
                                const std::string& targetFolder) override;
  int parseApplicationsXml(ZovApplication& application, const std::string& path,
                           int progress) override;

  int onEvent(int32_t* eventType, void* data, uint64_t size) override;

 private:
  zelvo::PackageDownloadManager::PdmInitData initData(
      zelvo::PackageDownloadManager::PdmWorkflowType type);
  // Polls until the manager pauses, stops or completes and gives the final error record; false
  // when the installer began to quit first, whose caller then drops the manager, cancelling it.
  bool waitForEnd(zelvo::PackageDownloadManager::PdmHandle* handle,
                  zelvo::PackageDownloadManager::PdmErrorInfo& error, int32_t& status);

  std::unique_ptr<AssetDownloaderHost> host_;
  const std::chrono::milliseconds pollInterval_;
};

}  // namespace bootstrap

#endif  // DOWNLOAD_BOOTSTRAP_PDM_ASSET_DOWNLOADER_H_
