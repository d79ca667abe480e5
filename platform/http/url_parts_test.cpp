#include "platform/http/url_parts.h"

#include <gtest/gtest.h>

namespace {

TEST(UrlPartsTest, SplitsSchemeAuthorityHostAndPort) {
  struct Case {
    const char* url;
    const char* scheme;
    const char* authority;
    const char* host;
    const char* port;
  };
  const Case cases[] = {
      {"HTTPS://User:pw@Host.Example:8443/p?q#f", "https", "Host.Example:8443", "host.example",
       "8443"},
      {"http://host", "http", "host", "host", ""},
      {"http://host?x=a:b", "http", "host", "host", ""},
      {"http://[::1]:8080/", "http", "[::1]:8080", "::1", "8080"},
      {"http://[::1]/", "http", "[::1]", "::1", ""},
      {"host:3128", "", "host:3128", "host", "3128"},
  };
  for (const Case& c : cases) {
    const platform::UrlParts parts = platform::SplitUrl(c.url);
    EXPECT_EQ(c.scheme, parts.scheme) << c.url;
    EXPECT_EQ(c.authority, parts.authority) << c.url;
    EXPECT_EQ(c.host, parts.host) << c.url;
    EXPECT_EQ(c.port, parts.port) << c.url;
  }
}

TEST(UrlPartsTest, RecognisesLoopbackHosts) {
  for (const char* host : {"localhost", "LOCALHOST", "127.0.0.1", "127.8.9.10", "::1"}) {
    EXPECT_TRUE(platform::IsLoopbackHost(host)) << host;
  }
  for (const char* host :
       {"127.0.0.1.evil.example", "127.0.0", "128.0.0.1", "localhost.evil", "127.0.0.256", ""}) {
    EXPECT_FALSE(platform::IsLoopbackHost(host)) << host;
  }
}

}  // namespace
