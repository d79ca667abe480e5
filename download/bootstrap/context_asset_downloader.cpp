/*
 * Connects the asset downloader to the running installer. Settings the downloader asks for are
 * read from the application context, its configuration or the system, and failures travel the
 * other way, to the context's workflow manager. The adapter keeps no state of its own.
 */
#include "download/bootstrap/context_asset_downloader.h"

#include "download/bootstrap/bootstrap_catalogue.h"
#include "download/bootstrap/pdm_asset_downloader.h"
#include "installer/app/application_context.h"
#include "installer/workflow/workflow_manager.h"

namespace bootstrap {
namespace {

// Asks the context on every call: the downloader is made while the context is being built.
class ContextHost : public AssetDownloaderHost {
 public:
  tarvo::Logger* logger() override { return context().logger(); }
  std::string packageServiceUrl() override { return context().configXml.getPackageServiceUrl(); }
  // An empty answer makes the catalogue query send the system version instead of a version to
  // install.
  std::string versionToInstall() override { return context().getSelfUpdateVersion(); }
  std::string osVersion() override { return getOsVersionText(); }
  std::string platformId() override { return getPlatformId(); }
  std::string tempFolder() override { return context().getTempLocation(); }
  std::string configManifestUrl() override { return context().configXml.getManifestUrl(); }
  std::string proxyUserName() override { return context().getProxyUsername(); }
  std::string proxyPassword() override { return context().getProxyPassword(); }
  void setErrorDetail(const std::string& detail) override {
    context().workflowManager().setErrorDetail(detail);
  }
  // The code arrives as a workflow code, already translated from the download manager's numbering.
  void handleError(int32_t code, bool retryable) override {
    context().workflowManager().handleError(code, retryable);
  }
  bool isShuttingDown() override { return context().isShuttingDown; }

 private:
  static ApplicationContext& context() { return *ApplicationContext::getInstance(); }
};

}  // namespace

// The downloader owns the adapter, so both end together.
std::unique_ptr<AssetDownloader> MakeContextAssetDownloader() {
  return std::make_unique<PdmAssetDownloader>(std::make_unique<ContextHost>());
}

}  // namespace bootstrap
