#ifndef EMULATOR_SERVICES_TEST_FIXTURE_H_
#define EMULATOR_SERVICES_TEST_FIXTURE_H_

// The whole services emulator on an ephemeral port, with helpers that walk the identity
// service's sign-in road by HTTP alone. Test code only.

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "emulator/services_emulator.h"
#include "emulator/test_ca.h"
#include "emulator/web_text.h"
#include "tests/support/curl_test_client.h"
#include "tests/support/file_test_folder.h"

namespace emulator_test {

using testing_support::CurlCall;
using testing_support::CurlReply;

// The value of the reply's first header of that name (compared without letter case).
inline std::string ReplyHeader(const CurlReply& reply, const std::string& name) {
  const std::regex line("(^|\r\n)" + name + ":[ \t]*([^\r\n]*)", std::regex::icase);
  std::smatch match;
  return std::regex_search(reply.headers, match, line) ? match[2].str() : "";
}

// The percent-decoded value of a query parameter of an address.
inline std::string QueryValue(const std::string& address, const std::string& name) {
  return emulator::Field(emulator::QueryFields(address), name);
}

inline Json::Value JsonBody(const CurlReply& reply) {
  Json::Value value;
  if (!emulator::ParseJson(reply.body, value)) ADD_FAILURE() << "not JSON: " << reply.body;
  return value;
}

class ServicesTest : public ::testing::Test {
 protected:
  static constexpr char kInstallerClient[] = "OrvaneInstaller_v1_0";
  static constexpr char kDevice[] = "device-0123456789abcdef";

  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    file_test::MakeFolder(root_);
    Start();
  }

  void Start(emulator::ServicesConfiguration services = emulator::DefaultServicesConfiguration(),
             emulator::ServerOptions server = {}, bool control = false) {
    std::string error;
    emulator_.reset();
    emulator_ = emulator::ServicesEmulator::Start({.rootFolder = root_,
                                                   .server = server,
                                                   .services = std::move(services),
                                                   .control = control},
                                                  error);
    ASSERT_TRUE(emulator_) << error;
  }

  // The emulator again, over HTTPS with a test CA of its own that this test's client trusts.
  void StartOverHttps() {
    emulator::TestCaFiles ca;
    std::string error;
    ASSERT_TRUE(emulator::PrepareTestCa(folder_ / "tls", ca, error)) << error;
    caFile_ = ca.caCertificate;
    Start(emulator::DefaultServicesConfiguration(),
          {.tls = emulator::TlsIdentity{ca.certificate, ca.key, ""}});
  }

  const emulator::ServicesConfiguration& config() const { return emulator_->services(); }
  std::string Secret(const std::string& client = kInstallerClient) const {
    std::string secret;
    EXPECT_TRUE(emulator::FindClientSecret(config(), client, secret)) << client;
    return secret;
  }
  std::string Intercept() const { return config().interceptUrl; }

  CurlReply Send(CurlCall call) {
    if (call.url.starts_with("/")) call.url = emulator_->BaseUrl() + call.url;
    if (call.caFile.empty()) call.caFile = caFile_;
    return testing_support::Perform(call);
  }
  CurlReply Get(const std::string& target, std::vector<std::string> headers = {}) {
    return Send({.url = target, .headers = std::move(headers)});
  }
  CurlReply Post(const std::string& target, std::string body,
                 std::vector<std::string> headers = {}) {
    return Send({.method = "POST", .url = target, .headers = std::move(headers),
                 .body = std::move(body)});
  }
  // A form post of name=value pairs, each value form-encoded.
  CurlReply PostForm(const std::string& target,
                     const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
      body += (body.empty() ? "" : "&") + name + "=" + emulator::PercentEncode(value);
    }
    return Post(target, body, {"Content-Type: application/x-www-form-urlencoded"});
  }

  // The hidden "session" field of a sign-in page.
  static std::string SessionOf(const CurlReply& page) {
    std::smatch match;
    const std::regex field("name=\"session\" value=\"([^\"]+)\"");
    return std::regex_search(page.body, match, field) ? match[1].str() : "";
  }

  // The sign-in page for a device sign-in of the installer's client, and its session.
  std::string OpenSignIn(const std::string& deviceId = kDevice) {
    const CurlReply page =
        Get(std::string(emulator::kAuthorizePath) + "?client_id=" + kInstallerClient +
            "&response_type=device&device_id=" + deviceId + "&prompt=none&redirect_uri=" +
            emulator::PercentEncode(Intercept()));
    EXPECT_EQ(page.status, 200) << page.body;
    return SessionOf(page);
  }
  CurlReply SubmitSignIn(const std::string& session, const std::string& password) {
    return PostForm(emulator::kAuthorizePath,
                    {{"session", session}, {"email", config().account.email},
                     {"password", password}});
  }
  // Posts the right credentials to the form page at `path` with that session.
  CurlReply SubmitOn(const std::string& path, const std::string& session) {
    return PostForm(path, {{"session", session},
                           {"email", config().account.email},
                           {"password", config().account.password}});
  }
  // How the next sign-in with the right credentials ends.
  void ScriptNextSignIn(emulator::SignInOutcome outcome, std::string error = "access_denied") {
    emulator_->identity().ScriptSignIn(1, {outcome, std::move(error)});
  }
  // The device token of a whole sign-in with the right password.
  std::string SignIn(const std::string& deviceId = kDevice) {
    const CurlReply done = SubmitSignIn(OpenSignIn(deviceId), config().account.password);
    const std::string location = ReplyHeader(done, "Location");
    const std::string prefix = Intercept() + "?device_token=";
    EXPECT_EQ(done.status, 302);
    EXPECT_TRUE(location.starts_with(prefix)) << location;
    return location.starts_with(prefix) ? location.substr(prefix.size()) : "";
  }

  CurlReply DeviceGrant(const std::string& deviceToken, const std::string& deviceId = kDevice) {
    return PostForm(emulator::kTokenPath, {{"grant_type", "device"},
                                           {"device_id", deviceId},
                                           {"device_token", deviceToken},
                                           {"client_id", kInstallerClient},
                                           {"client_secret", Secret()},
                                           {"scope", "openid,ZelvoID"},
                                           {"locale", "en_US"}});
  }
  CurlReply RefreshGrant(const std::string& refreshToken) {
    return PostForm(emulator::kTokenPath, {{"grant_type", "refresh_token"},
                                           {"refresh_token", refreshToken},
                                           {"client_id", kInstallerClient},
                                           {"client_secret", Secret()},
                                           {"scope", "openid,ZelvoID"},
                                           {"locale", "en_US"}});
  }
  // An access token of a fresh sign-in.
  std::string AccessToken() {
    return JsonBody(DeviceGrant(SignIn()))["access_token"].asString();
  }

  file_test::TempFolder folder_;
  const std::string root_ = folder_ / "root";
  std::unique_ptr<emulator::ServicesEmulator> emulator_;
  std::string caFile_;  // trusted by Send when the emulator serves HTTPS
};

}  // namespace emulator_test

#endif  // EMULATOR_SERVICES_TEST_FIXTURE_H_
