/*
 * Sets up what a UserProfile needs around it and takes it down again for every test. SetUp()
 * points the production service entries at the emulator, prepares the application context, and
 * only then creates the profile, which takes ownership of the fake wrapper. A test steers the run
 * through the fake's public fields or Answer(), and looks at the outcome through the profile's
 * getters, the journals, the log target and the recorded requests.
 */
#ifndef SIGNIN_USER_PROFILE_TEST_FIXTURE_H_
#define SIGNIN_USER_PROFILE_TEST_FIXTURE_H_

// A user profile over a recording sign-in wrapper, in an application context of recording
// fakes, with the services emulator playing every service it calls and the installer log
// recorded. Test code only.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "emulator/services_test_fixture.h"
#include "foundation/logging/log_target_registry.h"
#include "installer/app/application_context.h"
#include "platform/settings/platform_settings.h"
#include "signin/user_profile.h"
#include "tests/support/call_journal.h"
#include "tests/support/fake_context.h"
#include "tests/support/recording_log_target.h"
#include "tests/support/test_host.h"

namespace signin_test {

// Answers as the test sets them and journals every call.
class FakeKORWrapper : public signin::KORWrapperInterface {
 public:
  // The journal is borrowed and has to outlive the fake. In the fixture wrapperCalls_ is declared
  // before profile_, the fake's owner, and so is destroyed after it.
  explicit FakeKORWrapper(fakes::CallJournal& journal) : journal_(journal) {}

  // Succeeds whatever it is given; the journal entry is what shows the arguments the profile
  // passed.
  bool initializeKorWrapper(const std::string& clientId, const std::string& clientSecret,
                            const std::string& scope) override {
    journal_.add("initializeKorWrapper(" + fakes::Args(clientId, clientSecret, scope) + ")");
    return true;
  }
  bool waitForKORReadyCB() override {
    journal_.add("waitForKORReadyCB()");
    return ready;
  }
  bool getLUMOURL(std::string& url) override {
    journal_.add("getLUMOURL()");
    // Without an address the caller's string is left as it was, and the call reports failure.
    if (lumoUrl) url = *lumoUrl;
    return lumoUrl.has_value();
  }
  bool storeDeviceToken(const std::string& deviceToken) override {
    journal_.add("storeDeviceToken(" + deviceToken + ")");
    return storeSucceeds;
  }
  bool getTESKProfile(std::string& result) override {
    journal_.add("getTESKProfile()");
    if (profile) result = *profile;
    return profile.has_value();
  }
  bool getTESKDeviceID(std::string& deviceId) override {
    journal_.add("getTESKDeviceID()");
    // The parameter hides the field of the same name, so the field needs "this->".
    if (!this->deviceId.empty()) deviceId = this->deviceId;
    return !this->deviceId.empty();
  }
  bool getUserGuid(std::string& guid) override {
    journal_.add("getUserGuid()");
    // Written on failure too: without a guid the caller's string becomes empty, unlike in
    // getTESKProfile().
    guid = userGuid;
    return !guid.empty();
  }
  bool getProxyCredentials(std::string& userName, std::string& password) override {
    journal_.add("getProxyCredentials()");
    // The user name alone decides; an empty password is still handed over as an answer.
    if (proxyUserName.empty()) return false;
    userName = proxyUserName;
    password = proxyPassword;
    return true;
  }
  bool setProxyCredentials(const std::string& userName, const std::string& password,
                           bool saveOnDisk) override {
    // Args() joins the values with "|" and shows the flag as a digit, as in
    // "setProxyCredentials(user|pass word|1)". Tests compare with that exact text.
    journal_.add("setProxyCredentials(" + fakes::Args(userName, password, saveOnDisk) + ")");
    return setProxySucceeds;
  }
  int32_t getNetorkCheckState() override {
    journal_.add("getNetorkCheckState()");
    return networkState;
  }

  // The answers are read at the time of each call, so a test can change them between two calls on
  // the same profile.
  bool ready = true;
  std::optional<std::string> lumoUrl;
  bool storeSucceeds = true;
  // Unset stands for an answer that never came, which is different from an empty text that did.
  std::optional<std::string> profile;
  std::string deviceId = "device-0123456789abcdef";
  std::string userGuid;
  std::string proxyUserName, proxyPassword;
  bool setProxySucceeds = true;
  int32_t networkState = 1;

 private:
  fakes::CallJournal& journal_;
};

class UserProfileTest : public emulator_test::ServicesTest {
 protected:
  // Equal to the default web client id in UserProfileSettingsFor(). SetUp() gives no
  // "installer.webClientId" entry, so the profile uses that default, and the secret configured for
  // it must be the one of this same client.
  static constexpr char kWebClient[] = "OrvaneInstallerWeb_v1_0";

  void SetUp() override {
    // Leaves SetUp() when the base class failed, since the lines below use emulator_.
    ASSERT_NO_FATAL_FAILURE(ServicesTest::SetUp());
    // Starts from a copy of the current settings, so everything but the services section keeps its
    // value.
    platform::PlatformSettings settings = platform::GetPlatformSettings();
    const std::string base = emulator_->BaseUrl();
    // Replaces the whole section. Only production entries are given, so a stage or test
    // environment would get the built-in service addresses instead of the emulator.
    settings.services = {{"identity.production", base},
                         {"delegation.production", base},
                         {"healthCheck.server", base},
                         {"identity.redirectBaseUrl", Intercept()},
                         {"installer.clientSecret.production", Secret()},
                         {"installer.webClientSecret.production", Secret(kWebClient)}};
    platform::SetPlatformSettingsForTesting(settings);

    const std::string bundle = host_.folder() / "Install.app";
    file_test::MakeFolder(bundle + "/Contents/Resources");
    // Set before getInstance(), so the fakes are in place when the context is asked for.
    ApplicationContext::setComponents(neighbours_.components(bundle));
    context_ = ApplicationContext::getInstance();
    context_->locale = "fr_FR";
    // Beside the installer log's own file: every line of the log, the HTTP client's included.
    ASSERT_TRUE(tarvo::LogTargetRegistry::GetInstance().AddLogTarget(&log_));

    auto wrapper = std::make_unique<FakeKORWrapper>(wrapperCalls_);
    // Taken before the move below, which leaves `wrapper` null. The pointer does not own the fake
    // and is valid only until profile_ is reset.
    wrapper_ = wrapper.get();
    profile_ = std::make_unique<signin::UserProfile>(std::move(wrapper));
    profile_->initialize("");
  }
  // Undoes SetUp() backwards: the profile goes while its context and log target still exist, and
  // log_ leaves the registry before the member itself is destroyed.
  void TearDown() override {
    profile_.reset();
    tarvo::LogTargetRegistry::GetInstance().RemoveLogTarget(&log_);
    ApplicationContext::destroyInstance();
    ApplicationContext::setComponents({});
  }

  // Replaces every answer of the route at `path`.
  void Answer(const std::string& path, int status, std::string body) {
    emulator_->server().faults().AddAlways(path,
                                           emulator::Fault::Status(status, {}, std::move(body)));
  }
  std::vector<emulator::RecordedRequest> RequestsTo(const std::string& path) const {
    return emulator_->server().requests().To(path);
  }
  // Reads the neighbours' journal, not wrapperCalls_, and leaves out what the other fakes wrote
  // there.
  std::vector<std::string> Ingested() const {
    return neighbours_.journal.entriesStartingWith("Ingest::sendEvent(");
  }
  // True when some line of the installer log holds `text`.
  bool Logged(const std::string& text) const { return log_.Contains(text); }

  file_test::ScopedTestHost host_;
  fakes::FakeNeighbours neighbours_;
  ApplicationContext* context_ = nullptr;
  testing_support::RecordingLogTarget log_{"NEVB_Logs"};
  fakes::CallJournal wrapperCalls_;
  FakeKORWrapper* wrapper_ = nullptr;
  std::unique_ptr<signin::UserProfile> profile_;
};

}  // namespace signin_test

#endif  // SIGNIN_USER_PROFILE_TEST_FIXTURE_H_
