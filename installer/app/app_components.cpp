#include "installer/app/app_components.h"

#include <atomic>

#include "download/bootstrap/context_asset_downloader.h"
#include "installer/app/view_mediator_context_host.h"
#include "installer/install/dorn_status_names.h"
#include "installer/ipc/message_gateway.h"
#include "installer/ipc/message_gateway_context_host.h"
#include "installer/log/installer_log.h"
#include "services/analytics/workflow_id_files.h"
#include "ui/view_mediator_silent.h"

namespace {

constexpr char kCategory[] = "Components";

class MissingETSWrapper : public ETSWrapper {
 public:
  void sendServiceEvent(const std::string&) override {}
  void sendServiceEventWithParams(const std::string&, const AnalyticsParams&) override {}
  void setInstallMode(const std::string&) override {}
  void setInstalledVersion(const std::string&) override {}
  void setUserGuid(const std::string&) override {}
  void setCountryCode(const std::string&) override {}
  void setProxyCredentials(const std::string&, const std::string&) override {}
  void sendProxyModeEvent() override {}
  void sendCarouselLoadEvent(int) override {}
  void sendPIIConsentEvent(const AnalyticsParams&, int) override {}
  void sendQuitEvent() override {}
  void sendDownloadStartEvent() override {}
  void sendDownloadRetryEvent(const std::string&) override {}
  void sendDownloadEndEvent(const DornProgressEvent&) override {}
  void sendDownloadFatalErrorEvent(const std::string&, const std::string&, bool,
                                   const DornProgressEvent&) override {}
  void sendInstallStartEvent() override {}
  void sendInstallEndEvent() override {}
  void sendInstallFatalErrorEvent(const std::string&) override {}
  bool findDornStatusName(int32_t code, std::string& name) const override {
    return FindDornStatusName(code, name);
  }
  void setInstallStatusText(const std::string&) override {}
};

class MissingIngestWrapper : public IngestWrapper {
 public:
  void initialize(bool) override {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                   "Analytics are not part of this build; events are dropped.");
  }
  void setUpdateMode(bool update) override { update_ = update; }
  void setInstalledVersion(const std::string&) override {}
  std::string getInstallWorkflowName() const override {
    return update_ ? "OVI Update" : "OVI Install";
  }
  std::string getWorkflowName() const override { return ""; }
  void addQuitProgressParams(AnalyticsParams&) override {}
  void addErrorParams(AnalyticsParams&) override {}
  void sendEvent(const std::string&, const std::string&, const std::string&, const std::string&,
                 const std::string&, const AnalyticsParams&) override {}
  void sendErrorEvent(const std::string&, const std::string&, const std::string&, int32_t,
                      const std::string&, const std::string&, int32_t,
                      const AnalyticsParams&) override {}
  void sendQuitEvent() override {}
  void setProxyCredentials(const std::string&, const std::string&) override {}
  void setUserGuid(const std::string&) override {}
  void setUserServiceLevel(const std::string&) override {}
  void setUserServiceCode(const std::string&) override {}
  void setCountryCode(const std::string&) override {}
  void addDORNStatusData(const std::string&, AnalyticsParams&) override {}
  void setDownloadStarted(bool started) override { downloadStarted_ = started; }
  bool isDownloadStarted() const override { return downloadStarted_; }
  void setInstallStarted(bool started) override { installStarted_ = started; }
  bool isInstallStarted() const override { return installStarted_; }

 private:
  bool update_ = false;
  std::atomic<bool> downloadStarted_{false};
  std::atomic<bool> installStarted_{false};
};

class MissingUserProfile : public UserProfile {
 public:
  void initialize(const std::string&) override {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                   "Sign-in is not part of this build.");
  }
  bool isKORInitialized() override { return false; }
  bool getProxyCredentials() override { return false; }
  void setProxyCredentials() override {}
  bool fetchUserProfile() override { return false; }
  DeviceTokenResult storeDeviceTokenAndGetUserProfile() override {
    return {-1, "StoreDeviceToken Failed"};
  }
  int getNetworkState(bool) override { return kMachineOffline; }
  bool isType1Account() override { return false; }
  bool getJumpUrl(const std::string&, const std::string&, const std::string&,
                  std::string&) override {
    return false;
  }
  std::string email() const override { return ""; }
  std::string userId() const override { return ""; }
  std::string userGuid() const override { return ""; }
  std::string serviceLevel() const override { return ""; }
  std::string serviceCode() const override { return ""; }
  std::string countryCode() const override { return ""; }
};

}  // namespace

ContextComponents DefaultContextComponents() {
  ContextComponents components;
  components.etsWrapper = [] { return std::make_unique<MissingETSWrapper>(); };
  components.ingestWrapper = [] { return std::make_unique<MissingIngestWrapper>(); };
  components.userProfile = [] { return std::make_unique<MissingUserProfile>(); };
  components.assetDownloader = [] { return bootstrap::MakeContextAssetDownloader(); };
  components.workflowIdStore = [] { return std::make_unique<WorkflowIdFiles>(InstallerLogHook); };
  components.messageGateway = [] {
    return std::make_unique<MessageGateway>(std::make_unique<ContextGatewayHost>());
  };
  components.viewMediatorSilent = [] {
    return std::make_unique<ViewMediatorSilent>(std::make_unique<ContextViewMediatorHost>());
  };
  components.runUIApplication = [] {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "The user interface is not part of this build.");
    return 1;
  };
  return components;
}
