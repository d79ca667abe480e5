/*
 * Lets a test run the workflow without a network, a browser, a real message channel or real
 * waiting. Most calls leave a line in the shared CallJournal and then answer from public members
 * that the test sets; some plain queries answer without a line. The fakes keep only a reference to
 * the journal and add a line in their destructors as well, so the journal must outlive them.
 * Members that are atomic or guarded by a mutex may change while other threads run; the rest
 * should be set before those threads start.
 */
#ifndef TESTS_SUPPORT_FAKE_SERVICES_H_
#define TESTS_SUPPORT_FAKE_SERVICES_H_

// Recording fakes of the user profile, the message gateway, the online-service clients, the
// product install, the downloader and the workflow clock. Test code only.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <set>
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

// By default it acts as a user who is not signed in: no stored proxy credentials, a failed device
// token result and an empty profile. A test that needs a signed-in user sets both the answers and
// the fields, because no fetch fills in the fields.
class FakeUserProfile : public UserProfile {
 public:
  explicit FakeUserProfile(CallJournal& journal) : journal_(journal) {}
  ~FakeUserProfile() override { journal_.add("~UserProfile"); }

  void initialize(const std::string& e) override {
    journal_.add("UserProfile::initialize(" + e + ")");
  }
  bool isKORInitialized() override {
    journal_.add("UserProfile::isKORInitialized()");
    return true;
  }
  // Only tells whether credentials are stored; setProxyCredentials() does not change this answer.
  bool getProxyCredentials() override {
    journal_.add("UserProfile::getProxyCredentials()");
    return hasStoredProxyCredentials;
  }
  void setProxyCredentials() override { journal_.add("UserProfile::setProxyCredentials()"); }
  // Returns `signedIn` and leaves the fields alone, so a successful fetch still shows an empty
  // profile unless the test has called setFields().
  bool fetchUserProfile() override {
    journal_.add("UserProfile::fetchUserProfile()");
    return signedIn;
  }
  DeviceTokenResult storeDeviceTokenAndGetUserProfile() override {
    journal_.add("UserProfile::storeDeviceTokenAndGetUserProfile()");
    return deviceTokenResult;
  }
  // `refresh` is recorded but has no effect on the answer, so a test can check that a refresh was
  // asked for while it controls the state itself.
  int getNetworkState(bool refresh) override {
    journal_.add("UserProfile::getNetworkState(" + Args(refresh) + ")");
    return networkState;
  }
  bool isType1Account() override { return type1Account; }
  // `jumpUrl` is written even when the answer is false, so a caller that ignores the result would
  // get `jumpAddress`. The three inputs are joined by bars in the line.
  bool getJumpUrl(const std::string& url, const std::string& type, const std::string& locale,
                  std::string& jumpUrl) override {
    journal_.add("UserProfile::getJumpUrl(" + Args(url, type, locale) + ")");
    jumpUrl = jumpAddress;
    return jumpSucceeds;
  }
  std::string getLUMOUrl() override {
    journal_.add("UserProfile::getLUMOUrl()");
    return lumoUrl;
  }
  // Succeeds only when both addresses are set. With just one of them the answer is false, though
  // both outputs have already been written.
  bool getWebSSOUrls(std::string& internalUrl, std::string& externalUrl) override {
    journal_.add("UserProfile::getWebSSOUrls()");
    internalUrl = webSSOInternalUrl;
    externalUrl = webSSOExternalUrl;
    return !internalUrl.empty() && !externalUrl.empty();
  }
  // The code is recorded, and a successful exchange stores no token and fills no field.
  bool getDeviceTokenFromAuthCode(const std::string& code) override {
    journal_.add("UserProfile::getDeviceTokenFromAuthCode(" + Args(code) + ")");
    return authCodeExchangeSucceeds;
  }
  void setDeviceToken(const std::string& token) override {
    journal_.add("UserProfile::setDeviceToken(" + Args(token) + ")");
  }
  std::string email() const override { return emailAddress; }
  // This getter and those below it take their value from a locked copy of the whole profile. Two
  // calls in a row can therefore see different profiles if setFields() runs between them; call
  // fields() once when the values must belong together.
  std::string userId() const override { return fields().userId; }
  std::string userGuid() const override { return fields().userGuid; }
  std::string serviceLevel() const override { return fields().serviceLevel; }
  std::string serviceCode() const override { return fields().serviceCode; }
  std::string countryCode() const override { return fields().countryCode; }
  std::string orgIds() const override { return fields().orgIds; }
  std::string clientId() const override { return fields().clientId; }
  std::string accessToken() const override { return fields().accessToken; }

  // The signed-in user's profile, empty before sign-in.
  struct Fields {
    std::string userId, userGuid, serviceLevel, serviceCode, countryCode, orgIds, clientId,
        accessToken;
  };
  // Returns a copy, so the caller can go on reading it after the lock is released and setFields()
  // has replaced the profile.
  Fields fields() const {
    std::lock_guard lock(fieldsMutex_);
    return fields_;
  }
  // Replaces the whole profile in one step, so a reader sees either the old values or the new
  // ones, never a mix. Fields left empty in the argument become empty here too.
  void setFields(Fields fields) {
    std::lock_guard lock(fieldsMutex_);
    fields_ = std::move(fields);
  }

  // Atomic, so that a test can change the network state while the workflow reads it.
  std::atomic<int> networkState{kNetworkUsable};
  bool hasStoredProxyCredentials = false;
  bool signedIn = false;
  DeviceTokenResult deviceTokenResult{-1, "DeviceToken Empty"};
  bool type1Account = false;
  std::string emailAddress;
  bool jumpSucceeds = false;
  std::string jumpAddress;
  std::string lumoUrl;
  std::string webSSOInternalUrl, webSSOExternalUrl;
  bool authCodeExchangeSucceeds = false;

 private:
  CallJournal& journal_;
  mutable std::mutex fieldsMutex_;
  Fields fields_;
};

// Nothing is sent to another process; packets are kept in memory for the test to read.
class FakeMessageGateway : public IMessageGateway {
 public:
  explicit FakeMessageGateway(CallJournal& journal) : journal_(journal) {}
  ~FakeMessageGateway() override { journal_.add("~MessageGateway"); }

  bool InitMessageGateway(const CommandLineParser&) override {
    journal_.add("Gateway::InitMessageGateway()");
    return initSucceeds;
  }
  void waitForTermination() override { journal_.add("Gateway::waitForTermination()"); }
  // The journal line has only the id, so that the order can be checked without the text; id and
  // text together go to `packets_`. The line is added before the packet is stored, so a thread
  // that waits for the line may still find the packet absent from packets().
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
  // Always answers 0 and records the version it was given.
  int setSelfUpdateVersion(const std::string& version) override {
    journal_.add("Gateway::setSelfUpdateVersion(" + Args(version) + ")");
    return 0;
  }
  int getConnectionState() const override { return connectionState; }
  std::string getLastFailureText() const override { return lastFailureText; }

  // Returns a copy taken under the lock, in the order sent, so a test can go through it while
  // other threads keep sending.
  std::vector<std::pair<int, std::string>> packets() const {
    std::lock_guard lock(mutex_);
    return packets_;
  }

  bool initSucceeds = true;
  // Starts as not connected, and InitMessageGateway() does not change it even when it succeeds. A
  // test that needs a connection sets the state itself.
  std::atomic<int> connectionState{kNotConnected};
  std::string lastFailureText;

 private:
  CallJournal& journal_;
  mutable std::mutex mutex_;
  std::vector<std::pair<int, std::string>> packets_;
};

// The survey counts as complete from the start, so code that waits for its end goes on at once.
// Starting or ending it does not change that; a test that wants the wait sets `surveyComplete` to
// false.
class FakeSurveyManager : public SurveyManager {
 public:
  explicit FakeSurveyManager(CallJournal& journal) : journal_(journal) {}
  ~FakeSurveyManager() override { journal_.add("~SurveyManager"); }
  void startSurvey() override { journal_.add("Survey::startSurvey()"); }
  bool isSurveyComplete() override { return surveyComplete; }
  void endSurvey() override { journal_.add("Survey::endSurvey()"); }
  void setSurveyState(int state) override {
    journal_.add("Survey::setSurveyState(" + Args(state) + ")");
  }
  void handleSurveyRendered(const std::string& d) override {
    journal_.add("Survey::handleSurveyRendered(" + d + ")");
  }
  void handleSurveyAction(const std::string& d) override {
    journal_.add("Survey::handleSurveyAction(" + d + ")");
  }

  bool surveyComplete = true;

 private:
  CallJournal& journal_;
};

// The answers come from the containers below, which start empty: no versions, no scripts and no
// system ranges until a test adds them.
class FakeProductsData : public ProductsData {
 public:
  explicit FakeProductsData(CallJournal& journal) : journal_(journal) {}
  ~FakeProductsData() override { journal_.add("~ProductsData"); }
  // Reports success without loading anything, so a fetch can succeed while hasProductVersions() is
  // still false.
  bool fetchProductsData(const std::string& code, int kind) override {
    journal_.add("ProductsData::fetchProductsData(" + Args(code, kind) + ")");
    return true;
  }
  bool hasProductVersions() override { return !versions.empty(); }
  bool isTranslationModeEnabled() override { return translationMode; }
  // `id` is overwritten in either case; with no bundle id set it becomes empty and the answer is
  // false.
  bool getLanguageSetBundleId(std::string& id) override {
    id = bundleId;
    return !bundleId.empty();
  }
  std::vector<std::string> getProductVersions() override { return versions; }
  // A version is applicable unless it is listed in `notApplicable`, so one that is missing from
  // `versions` also counts as applicable.
  bool isVersionApplicable(const std::string& v) override { return !notApplicable.count(v); }
  // A version without an entry gives an empty script. The lookup uses find, so asking does not add
  // an entry to the map.
  std::string getCompatibilityCheckScript(const std::string& v) override {
    const auto found = scripts.find(v);
    return found == scripts.end() ? "" : found->second;
  }
  // A version without an entry gives an empty list, which a caller cannot tell from an entry whose
  // list is empty.
  std::vector<std::string> getOSVersionRanges(const std::string& v) override {
    const auto found = osRanges.find(v);
    return found == osRanges.end() ? std::vector<std::string>{} : found->second;
  }
  std::string getSystemRequirementURL() override { return systemRequirementURL; }

  // The catalogue entry, newest version first.
  std::vector<std::string> versions;
  std::set<std::string> notApplicable;
  std::map<std::string, std::string> scripts;
  std::map<std::string, std::vector<std::string>> osRanges;
  bool translationMode = false;
  std::string bundleId;
  std::string systemRequirementURL;

 private:
  CallJournal& journal_;
};

// The fetch succeeds and there are never any reference products.
class FakeFeaturesData : public FeaturesData {
 public:
  explicit FakeFeaturesData(CallJournal& journal) : journal_(journal) {}
  ~FakeFeaturesData() override { journal_.add("~FeaturesData"); }
  bool fetchFeaturesData() override {
    journal_.add("FeaturesData::fetchFeaturesData()");
    return true;
  }
  std::vector<std::string> referenceProducts() override { return {}; }

 private:
  CallJournal& journal_;
};

// Records which onboarding steps were asked for and with which data; it keeps no state between
// them.
class FakeOnboardingCarouselManager : public OnboardingCarouselManager {
 public:
  explicit FakeOnboardingCarouselManager(CallJournal& journal) : journal_(journal) {}
  ~FakeOnboardingCarouselManager() override { journal_.add("~OnboardingCarouselManager"); }
  void fetchOnboardingContent() override { journal_.add("Onboarding::fetchOnboardingContent()"); }
  void showOnboarding() override { journal_.add("Onboarding::showOnboarding()"); }
  void handleOnboardingRendered(const std::string& d) override {
    journal_.add("Onboarding::handleOnboardingRendered(" + d + ")");
  }
  void handleOnboardingAction(const std::string& d) override {
    journal_.add("Onboarding::handleOnboardingAction(" + d + ")");
  }

 private:
  CallJournal& journal_;
};

class FakeMessagingClientConfig : public MessagingClientConfig {
 public:
  explicit FakeMessagingClientConfig(CallJournal& journal) : journal_(journal) {}
  ~FakeMessagingClientConfig() override { journal_.add("~MessagingClientConfig"); }
  // Asking for the configuration leaves no line; of this class only the destructor writes to the
  // journal.
  std::string getConfigString() override { return configString; }

  std::string configString = "{\"client\":\"messaging\"}\n";

 private:
  CallJournal& journal_;
};

// Stands at the end of the chain: actions and errors that reach it are recorded and lead to no
// further step.
class FakeProductInstallManager : public IProductInstallManager {
 public:
  explicit FakeProductInstallManager(CallJournal& journal) : journal_(journal) {}
  ~FakeProductInstallManager() override { journal_.add("~ProductInstallManager"); }
  void productPerformAction(int action) override {
    journal_.add("ProductInstall::productPerformAction(" + Args(action) + ")");
  }
  void showProductError(int code, const std::string& detail) override {
    journal_.add("ProductInstall::showProductError(" + Args(code, detail) + ")");
  }

 private:
  CallJournal& journal_;
};

class FakeAssetDownloader : public AssetDownloader {
 public:
  explicit FakeAssetDownloader(CallJournal& journal) : journal_(journal) {}
  ~FakeAssetDownloader() override { journal_.add("~AssetDownloader"); }
  // `path` is set even when the download is scripted to fail. No file is created, so a test whose
  // code reads the path must put a file there itself.
  bool downloadApplicationsXml(std::string& path) override {
    journal_.add("AssetDownloader::downloadApplicationsXml()");
    path = applicationsXmlPath;
    return downloadSucceeds;
  }
  // The hook runs before the method returns, so the folder is already filled when the caller sees
  // success. A scripted failure skips the hook and leaves the folder as it was; without a hook a
  // success leaves it unchanged too.
  bool downloadBootstrapPackage(const std::string& url, const std::string& folder) override {
    journal_.add("AssetDownloader::downloadBootstrapPackage(" + url + "|" + folder + ")");
    if (downloadSucceeds && fillBootstrapPackage) fillBootstrapPackage(folder);
    return downloadSucceeds;
  }
  // The file at `path` is not read: the caller gets a copy of `parsedApplication` and status 0,
  // whatever the path or the progress value.
  int parseApplicationsXml(ZovApplication& application, const std::string& path,
                           int progress) override {
    journal_.add("AssetDownloader::parseApplicationsXml(" + Args(path, progress) + ")");
    application = parsedApplication;
    return 0;
  }

  // One switch for both downloads; it has no effect on parseApplicationsXml().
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
  std::string browser() const override { return configuredBrowser; }
  // `reason` is written only when the browser counts as missing; on success it keeps what the
  // caller had in it.
  bool isBrowserInstalled(std::string& reason) override {
    if (installed) return true;
    reason = notInstalledReason;
    return false;
  }
  // Opens nothing. The line holds browser name and address joined by a bar, and `opens` alone
  // decides the answer, whether or not `installed` is set.
  bool openUrlInExternalBrowser(const std::string& name, const std::string& url) override {
    journal_.add("WebSSOBrowser::openUrlInExternalBrowser(" + Args(name, url) + ")");
    return opens;
  }

  std::string configuredBrowser;
  bool installed = false;
  std::string notInstalledReason = "browser-not-installed";
  bool opens = true;

 private:
  CallJournal& journal_;
};

class FakeWorkflowIdStore : public WorkflowIdStore {
 public:
  explicit FakeWorkflowIdStore(CallJournal& journal) : journal_(journal) {}
  ~FakeWorkflowIdStore() override { journal_.add("~WorkflowIdStore"); }
  // The id follows from the kind alone, so kind 3 gives "WID3" every time and a test can write the
  // expected id as a constant.
  std::string getWorkflowID(int kind) override { return "WID" + std::to_string(kind); }

 private:
  CallJournal& journal_;
};

// A clock that stands still unless moved, and records every pause instead of taking it. The
// workflow thread's poll still yields a little, so a threaded test does not spin.
class FakeWorkflowClock : public WorkflowClock {
 public:
  int64_t now() const override { return seconds; }
  // Adds the full duration to the total but does not move now(), so a loop that waits for a
  // deadline ends only when the test changes `seconds`. A pause under 1000 ms really sleeps for 1
  // ms: 500 adds 500 and yields briefly, while 1000 adds 1000 and returns at once.
  void sleepFor(std::chrono::milliseconds duration) override {
    sleptMilliseconds += duration.count();
    if (duration.count() < 1000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  // Both values are atomic, so a test can move the time or read the total while the workflow
  // thread uses the clock.
  std::atomic<int64_t> seconds{1700000000};
  std::atomic<int64_t> sleptMilliseconds{0};
};

}  // namespace fakes

#endif  // TESTS_SUPPORT_FAKE_SERVICES_H_
