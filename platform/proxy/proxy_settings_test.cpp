#include "platform/proxy/proxy_settings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>

#include "platform/elevation/elevation_invoker.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/wait_for.h"

namespace {

platform::ProxySettings Read(const std::map<std::string, std::string>& environment) {
  return platform::ReadProxySettings([&](const char* name) -> std::optional<std::string> {
    const auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
  });
}

TEST(ProxySettingsTest, ReadsServersPreferringLowerCaseAndDroppingUserInformation) {
  const auto settings = Read({{"http_proxy", "http://alice:s3cret@Proxy.Example:3128/"},
                              {"HTTP_PROXY", "http://upper:1"},
                              {"https_proxy", ""},
                              {"HTTPS_PROXY", "secure.example:8443"}});
  EXPECT_TRUE(settings.http.enabled);
  EXPECT_EQ("proxy.example", settings.http.host);
  EXPECT_EQ(3128, settings.http.port);
  EXPECT_EQ("http://Proxy.Example:3128", settings.http.url);
  // An empty lower-case variable falls back to the upper-case one; a bare host gets "http://".
  EXPECT_TRUE(settings.https.enabled);
  EXPECT_EQ("http://secure.example:8443", settings.https.url);
  EXPECT_EQ(8443, settings.https.port);
}

TEST(ProxySettingsTest, PortIsZeroWhenMissingOrInvalid) {
  EXPECT_EQ(0, Read({{"http_proxy", "http://proxy"}}).http.port);
  EXPECT_EQ(0, Read({{"http_proxy", "http://proxy:99999"}}).http.port);
  EXPECT_EQ(0, Read({{"http_proxy", "http://proxy:80x"}}).http.port);
  EXPECT_FALSE(Read({{"http_proxy", "http://"}}).http.enabled);
  EXPECT_FALSE(Read({}).http.enabled);
}

TEST(ProxySettingsTest, ProxyForChoosesByScheme) {
  const auto settings =
      Read({{"http_proxy", "http://plain:1"}, {"https_proxy", "http://tunnel:2"}});
  EXPECT_EQ("http://plain:1", settings.ProxyFor("http://service.example/a"));
  EXPECT_EQ("http://tunnel:2", settings.ProxyFor("HTTPS://service.example:444/a"));
  EXPECT_EQ("", settings.ProxyFor("ftp://service.example/a"));
  EXPECT_EQ("", Read({}).ProxyFor("http://service.example/a"));
}

TEST(ProxySettingsTest, NoProxyBypassesMatchingHosts) {
  const auto settings =
      Read({{"http_proxy", "http://p:1"},
            {"NO_PROXY", " .corp.example, *.lan,127.0.0.1:8080 ,[::1], fe80::2"}});
  const std::map<std::string, bool> bypassed = {
      {"http://corp.example/", true},      {"http://a.b.corp.example/", true},
      {"http://notcorp.example/", false},  {"http://printer.lan:631/", true},
      {"http://127.0.0.1:9/", true},       {"http://127.0.0.2/", false},
      {"http://[::1]:80/", true},          {"http://[fe80::2]/", true},
      {"http://user@CORP.EXAMPLE/", true}, {"http://corp.example.evil/", false},
  };
  for (const auto& [url, expected] : bypassed) {
    EXPECT_EQ(expected ? "" : "http://p:1", settings.ProxyFor(url)) << url;
  }
  EXPECT_EQ("", Read({{"http_proxy", "http://p:1"}, {"no_proxy", "*"}}).ProxyFor("http://x/"));
}

// An elevated installer starts with a cleared environment; the proxy it uses is the one its
// invoker (here a process of the other user with a proxy of its own) started with, unless its
// own environment names one. A process of another user than the invoker's gives nothing.
TEST(ProxySettingsTest, AnElevatedProcessTakesItsInvokersProxy) {
  if (geteuid() != 0) GTEST_SKIP() << "an elevated process is root's";
  const pid_t invoker = fork();
  ASSERT_GE(invoker, 0);
  if (invoker == 0) {
    char* const arguments[] = {const_cast<char*>("sleep"), const_cast<char*>("600"), nullptr};
    char* const environment[] = {const_cast<char*>("https_proxy=http://192.0.2.7:3128"), nullptr};
    if (setresgid(file_test::kOtherGid, file_test::kOtherGid, file_test::kOtherGid) == 0 &&
        setresuid(file_test::kOtherUid, file_test::kOtherUid, file_test::kOtherUid) == 0) {
      execve("/bin/sleep", arguments, environment);
    }
    _exit(127);
  }
  EXPECT_TRUE(testing_support::WaitFor([&] {
    return platform::ReadProxySettingsOfProcess(invoker, file_test::kOtherUid).https.enabled;
  }));
  EXPECT_EQ(platform::ReadProxySettingsOfProcess(invoker, file_test::kOtherUid).https.url,
            "http://192.0.2.7:3128");
  EXPECT_FALSE(platform::ReadProxySettingsOfProcess(invoker, 0).https.enabled);

  const std::string pid = std::to_string(invoker);
  const std::string uid = std::to_string(file_test::kOtherUid);
  testing_support::ScopedEnvironment helperPid(platform::kInvokerPidVariable, pid.c_str());
  testing_support::ScopedEnvironment helperUid(platform::kInvokerUidVariable, uid.c_str());
  testing_support::ScopedEnvironment lower("https_proxy", nullptr);
  testing_support::ScopedEnvironment upper("HTTPS_PROXY", nullptr);
  testing_support::ScopedEnvironment http("http_proxy", nullptr);
  testing_support::ScopedEnvironment httpUpper("HTTP_PROXY", nullptr);
  EXPECT_EQ(platform::ReadProxySettings().https.url, "http://192.0.2.7:3128");
  {
    testing_support::ScopedEnvironment own("https_proxy", "http://127.0.0.1:8080");
    EXPECT_EQ(platform::ReadProxySettings().https.url, "http://127.0.0.1:8080");
  }

  kill(invoker, SIGKILL);
  waitpid(invoker, nullptr, 0);
}

}  // namespace
