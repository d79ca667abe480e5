#ifndef TESTS_SUPPORT_FAKE_SERVICES_H_
#define TESTS_SUPPORT_FAKE_SERVICES_H_

// Recording fakes of the user profile, the message gateway, the online-service clients, the
// product install, the downloader and the workflow clock. Test code only.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "installer/workflow/message_gateway_interface.h"
#include "installer/workflow/neighbours/asset_downloader.h"
#include "installer/workflow/neighbours/online_services.h"
#include "installer/workflow/neighbours/user_profile.h"
#include "installer/workflow/product_install_interface.h"
#include "installer/workflow/workflow_clock.h"
#include "tests/support/call_journal.h"

namespace fakes {

class FakeUserProfile : public UserProfile {
 public:
  explicit FakeUserProfile(CallJournal& journal) : journal_(journal) {}
  ~FakeUserProfile() override { journal_.add("~UserProfile"); }

  void initialize(const std::string& e) override {
    journal_.add("UserProfile::initialize(" + e + ")");
  }
  bool isKORInitialized() override { return true; }
  bool getProxyCredentials() override { return false; }
  void setProxyCredentials() override { journal_.add("UserProfile::setProxyCredentials()"); }
  bool fetchUserProfile() override { return false; }
  DeviceTokenResult storeDeviceTokenAndGetUserProfile(const std::string&) override {
    return {-1, "DeviceToken Empty"};
  }
  int getNetworkState(bool refresh) override {
    journal_.add("UserProfile::getNetworkState(" + Args(refresh) + ")");
    return networkState;
  }
  bool isType1Account() override { return false; }
  std::string email() const override { return ""; }
  std::string userId() const override { return ""; }
  std::string userGuid() const override { return ""; }
  std::string serviceLevel() const override { return ""; }
  std::string serviceCode() const override { return ""; }
  std::string countryCode() const override { return ""; }

  std::atomic<int> networkState{kNetworkUsable};

 private:
  CallJournal& journal_;
};

class FakeMessageGateway : public IMessageGateway {
 public:
  explicit FakeMessageGateway(CallJournal& journal) : journal_(journal) {}
  ~FakeMessageGateway() override { journal_.add("~MessageGateway"); }

  bool InitMessageGateway(const CommandLineParser&) override {
    journal_.add("Gateway::InitMessageGateway()");
    return initSucceeds;
  }
  void waitForTermination() override { journal_.add("Gateway::waitForTermination()"); }
  bool sendPacket(int id, const std::string& text) override {
    journal_.add("Gateway::sendPacket(" + Args(id) + ")");
    std::lock_guard lock(mutex_);
    packets_.emplace_back(id, text);
    return true;
  }
  void sendProxyData() override { journal_.add("Gateway::sendProxyData()"); }
  void sendInitData() override { journal_.add("Gateway::sendInitData()"); }
  void sendMessageToOtherViewMediator(const std::string& name, const std::string& data,
                                      bool fromView) override {
    journal_.add("Gateway::sendMessageToOtherViewMediator(" + Args(name, data, fromView) + ")");
  }
  int setSelfUpdateVersion(const std::string& version) override {
    journal_.add("Gateway::setSelfUpdateVersion(" + Args(version) + ")");
    return 0;
  }
  int getConnectionState() const override { return connectionState; }
  std::string getLastFailureText() const override { return lastFailureText; }

  std::vector<std::pair<int, std::string>> packets() const {
    std::lock_guard lock(mutex_);
    return packets_;
  }

  bool initSucceeds = true;
  std::atomic<int> connectionState{kNotConnected};
  std::string lastFailureText;

 private:
  CallJournal& journal_;
  mutable std::mutex mutex_;
  std::vector<std::pair<int, std::string>> packets_;
};

class FakeSurveyManager : public SurveyManager {
 public:
  explicit FakeSurveyManager(CallJournal& journal) : journal_(journal) {}
  ~FakeSurveyManager() override { journal_.add("~SurveyManager"); }
  void startSurvey() override { journal_.add("Survey::startSurvey()"); }
  bool isSurveyComplete() override { return true; }
  void endSurvey() override { journal_.add("Survey::endSurvey()"); }

 private:
  CallJournal& journal_;
};

class FakeProductsData : public ProductsData {
 public:
  explicit FakeProductsData(CallJournal& journal) : journal_(journal) {}
  ~FakeProductsData() override { journal_.add("~ProductsData"); }
  void fetchProductsData(const std::string& code, int kind) override {
    journal_.add("ProductsData::fetchProductsData(" + Args(code, kind) + ")");
  }
  bool hasProductVersions() override { return false; }
  bool isTranslationModeEnabled() override { return false; }
  bool getLanguageSetBundleId(std::string&) override { return false; }
  std::vector<std::string> getProductVersions() override { return {}; }
  bool isVersionApplicable(const std::string&) override { return true; }
  std::string getCompatibilityCheckScript(const std::string&) override { return ""; }
  std::vector<std::string> getOSVersionRanges(const std::string&) override { return {}; }
  std::string getSystemRequirementURL() override { return ""; }

 private:
  CallJournal& journal_;
};

class FakeFeaturesData : public FeaturesData {
 public:
  explicit FakeFeaturesData(CallJournal& journal) : journal_(journal) {}
  ~FakeFeaturesData() override { journal_.add("~FeaturesData"); }
  void fetchFeaturesData() override { journal_.add("FeaturesData::fetchFeaturesData()"); }
  std::vector<std::string> referenceProducts() override { return {}; }

 private:
  CallJournal& journal_;
};

class FakeOnboardingCarouselManager : public OnboardingCarouselManager {
 public:
  explicit FakeOnboardingCarouselManager(CallJournal& journal) : journal_(journal) {}
  ~FakeOnboardingCarouselManager() override { journal_.add("~OnboardingCarouselManager"); }
  void fetchOnboardingContent() override { journal_.add("Onboarding::fetchOnboardingContent()"); }

 private:
  CallJournal& journal_;
};

class FakeMessagingClientConfig : public MessagingClientConfig {
 public:
  explicit FakeMessagingClientConfig(CallJournal& journal) : journal_(journal) {}
  ~FakeMessagingClientConfig() override { journal_.add("~MessagingClientConfig"); }

 private:
  CallJournal& journal_;
};

class FakeProductInstallManager : public IProductInstallManager {
 public:
  explicit FakeProductInstallManager(CallJournal& journal) : journal_(journal) {}
  ~FakeProductInstallManager() override { journal_.add("~ProductInstallManager"); }
  void productPerformAction(int action) override {
    journal_.add("ProductInstall::productPerformAction(" + Args(action) + ")");
  }

 private:
  CallJournal& journal_;
};

class FakeAssetDownloader : public AssetDownloader {
 public:
  explicit FakeAssetDownloader(CallJournal& journal) : journal_(journal) {}
  ~FakeAssetDownloader() override { journal_.add("~AssetDownloader"); }
  bool downloadApplicationsXml(std::string& path) override {
    journal_.add("AssetDownloader::downloadApplicationsXml()");
    path = applicationsXmlPath;
    return downloadSucceeds;
  }
  bool downloadBootstrapPackage(const std::string& url, const std::string& folder) override {
    journal_.add("AssetDownloader::downloadBootstrapPackage(" + url + "|" + folder + ")");
    if (downloadSucceeds && fillBootstrapPackage) fillBootstrapPackage(folder);
    return downloadSucceeds;
  }
  int parseApplicationsXml(ZovApplication& application, const std::string& path,
                           int progress) override {
    journal_.add("AssetDownloader::parseApplicationsXml(" + Args(path, progress) + ")");
    application = parsedApplication;
    return 0;
  }

  bool downloadSucceeds = true;
  // Lays out what a successful bootstrap package download leaves in its folder.
  std::function<void(const std::string& folder)> fillBootstrapPackage;
  std::string applicationsXmlPath;
  ZovApplication parsedApplication;

 private:
  CallJournal& journal_;
};

class FakeWebSSOBrowser : public WebSSOBrowser {
 public:
  explicit FakeWebSSOBrowser(CallJournal& journal) : journal_(journal) {}
  ~FakeWebSSOBrowser() override { journal_.add("~WebSSOBrowser"); }
  bool isBrowserInstalled(std::string& reason) override {
    reason = "browser-not-installed";
    return false;
  }

 private:
  CallJournal& journal_;
};

class FakeWorkflowIdStore : public WorkflowIdStore {
 public:
  explicit FakeWorkflowIdStore(CallJournal& journal) : journal_(journal) {}
  ~FakeWorkflowIdStore() override { journal_.add("~WorkflowIdStore"); }
  std::string getWorkflowID(int kind) override { return "WID" + std::to_string(kind); }

 private:
  CallJournal& journal_;
};

// A clock that stands still unless moved, and records every pause instead of taking it. The
// workflow thread's poll still yields a little, so a threaded test does not spin.
class FakeWorkflowClock : public WorkflowClock {
 public:
  int64_t now() const override { return seconds; }
  void sleepFor(std::chrono::milliseconds duration) override {
    sleptMilliseconds += duration.count();
    if (duration.count() < 1000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  std::atomic<int64_t> seconds{1700000000};
  std::atomic<int64_t> sleptMilliseconds{0};
};

}  // namespace fakes

#endif  // TESTS_SUPPORT_FAKE_SERVICES_H_
