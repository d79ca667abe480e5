#ifndef IDENTITY_CORE_TESK_TEST_FIXTURE_H_
#define IDENTITY_CORE_TESK_TEST_FIXTURE_H_

// The identity library configured for the services emulator's installer client, with a fake
// keychain, a settable clock and connectors that note every request they create. Test code only.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "emulator/services_test_fixture.h"
#include "identity/core/kor_lib_config.h"
#include "identity/core/kor_lib_factory.h"
#include "identity/core/kor_records.h"
#include "identity/core/tesk_connector.h"
#include "identity/core/tesk_token_cache.h"
#include "identity/core/zelvo_endpoint_config.h"
#include "identity/infra/clock.h"
#include "identity/infra/http_rest_connector_for_post.h"
#include "tests/support/fake_keychain.h"
#include "tests/support/kor_recording_log_target.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_host.h"

namespace zelvo::kor::internal {

inline Json::Value Parsed(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(emulator::ParseJson(text, value)) << text;
  return value;
}

class SettableWallClock : public WallClock {
 public:
  std::chrono::system_clock::time_point Now() const override {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(millis_.load()));
  }
  void SetMillis(uint64_t millis) { millis_ = millis; }

 private:
  std::atomic<uint64_t> millis_{1'700'000'000'000};
};

// The emulator's address for the identity service.
class EmulatorEndpoints : public ZelvoEndpointConfig {
 public:
  explicit EmulatorEndpoints(std::string base)
      : ZelvoEndpointConfig(kEnvironmentStage), base_(std::move(base)) {}
  std::string GetTeskServiceUrl() override { return base_; }

 private:
  std::string base_;
};

struct SentRequest {
  std::string url;
  HttpHeaderList headers;
  std::string body;
};

class TeskConnectorTest : public emulator_test::ServicesTest {
 protected:
  static constexpr char kScope[] = "openid,ZelvoID";

  void SetUp() override {
    ServicesTest::SetUp();
    KorLibFactory::SetKeychainOpenerForTesting([this] { return keychain_.Open(); });
    KorLibFactory::SetConfig(std::make_unique<KorLibConfig>(
        kInstallerClient, Secret(), kScope, "OrvaneInstaller", "1.0", "1.22.1.2", "MAC", "13.1.0",
        kEnvironmentStage, std::make_unique<EmulatorEndpoints>(emulator_->BaseUrl())));
  }
  void TearDown() override {
    ClearTokenMaps();
    KorLibFactory::SetAppRuntimeConfig(nullptr);
    KorLibFactory::SetConfig(nullptr);
    KorLibFactory::SetKeychainOpenerForTesting({});
    StorageManager::Create(false)->SaveProxyCredentials("", "", false);
  }

  // A connector of the configured client that notes what it sends.
  std::unique_ptr<TESKConnector> Connector() {
    return std::make_unique<TESKConnector>(KorLibFactory::CreateTESKClientConfig("", "", ""),
                                           Recorder());
  }
  TESKConnector::RequestCreator Recorder() {
    return [this](const std::string& url, const HttpHeaderList& headers,
                  const QueryParameterList& query, const std::string& body) {
      sent_.push_back({url, headers, body});
      return CreateHttpPostRequest(url, headers, query, body);
    };
  }

  // The next request to `path` (or the one `later` requests after it) gets this answer instead
  // of the service's.
  void Answer(const std::string& path, int status, const std::string& body,
              emulator::HeaderList headers = {}, size_t later = 0) {
    emulator::HttpServer& server = emulator_->server();
    server.faults().Add(path, server.requests().CountTo(path) + 1 + later,
                        emulator::Fault::Status(status, std::move(headers), body));
  }
  std::vector<emulator::RecordedRequest> Received(const std::string& path) const {
    return emulator_->server().requests().To(path);
  }
  // The grant types of the token requests so far, in order.
  std::vector<std::string> GrantsSent() const {
    std::vector<std::string> grants;
    for (const auto& request : Received(emulator::kTokenPath)) {
      grants.push_back(emulator::Field(emulator::ParseForm(request.body), "grant_type"));
    }
    return grants;
  }
  std::string DeviceTokenOfTheAccount() {
    return emulator_->identity().IssueDeviceToken(kDevice, kInstallerClient);
  }
  std::string UserAgent() const { return KorLibFactory::GetConfig()->GetUserAgent(); }

  const file_test::ScopedTestHost host_;
  // No proxy of the environment reaches the tests that do not set one themselves.
  const testing_support::ScopedEnvironment httpProxy_{"http_proxy", nullptr};
  const testing_support::ScopedEnvironment httpProxyUpper_{"HTTP_PROXY", nullptr};
  const std::shared_ptr<testing_support::KorRecordingLogTarget> log_ =
      testing_support::KorRecordingLogTarget::Install();
  testing_support::FakeKeychain keychain_;
  SettableWallClock clock_;
  const ScopedWallClockOverride clockOverride_{clock_};
  std::vector<SentRequest> sent_;
};

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_CORE_TESK_TEST_FIXTURE_H_
