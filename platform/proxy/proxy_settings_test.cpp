#include "platform/proxy/proxy_settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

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

}  // namespace
