/*
 * Pins down the URL helpers with tables of inputs and expected results, without any network
 * traffic. The splitting cases cover text that is not a full URL too, while the resolving and
 * well-formedness cases depend on libcurl's parser.
 */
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
  // The first case shows that only scheme and host are lower-cased: the authority keeps
  // Host.Example as written but loses User:pw@. The last has no scheme, so the whole text is taken
  // as host and port.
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
  // Near misses: names that merely begin like a loopback host, three pieces instead of four, a
  // piece above 255, and no text at all.
  for (const char* host :
       {"127.0.0.1.evil.example", "127.0.0", "128.0.0.1", "localhost.evil", "127.0.0.256", ""}) {
    EXPECT_FALSE(platform::IsLoopbackHost(host)) << host;
  }
}

TEST(UrlPartsTest, ResolvesRedirectReferencesAgainstTheirBase) {
  struct Case {
    const char* reference;
    const char* resolved;
  };
  const Case cases[] = {
      {"/token", "http://127.0.0.1:81/token"},
      {"next?x=1", "http://127.0.0.1:81/a/next?x=1"},
      {"https://other.example/b", "https://other.example/b"},
      {"//other.example:9/c", "http://other.example:9/c"},
  };
  for (const Case& c : cases) {
    std::string resolved;
    ASSERT_TRUE(platform::ResolveUrlReference("http://127.0.0.1:81/a/b?q", c.reference, resolved))
        << c.reference;
    EXPECT_EQ(c.resolved, resolved);
  }
  // A preset value shows that a failed call does not touch the output string.
  std::string resolved = "kept";
  EXPECT_FALSE(platform::ResolveUrlReference("not a url", "/x", resolved));
  EXPECT_EQ("kept", resolved);
}

TEST(UrlPartsTest, WellFormedUrls) {
  for (const char* url : {"http://127.0.0.1:8/a", "https://h.example/b?c=d", "ftp://h/x"}) {
    EXPECT_TRUE(platform::IsWellFormedUrl(url)) << url;
  }
  // These lack a scheme or a host, leave the bracket open, or give a port above 65535.
  for (const char* url : {"", "no scheme", "http://", "http://[::1/x", "http://h:99999/"}) {
    EXPECT_FALSE(platform::IsWellFormedUrl(url)) << url;
  }
}

}  // namespace
