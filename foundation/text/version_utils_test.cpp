/*
 * Checks parsing, both comparisons and the user agent text against inputs with known results.
 * Structs and strings have separate tables because they compare differently: a struct has 0 for a
 * missing part, while a string with more parts ranks higher. The user agent test ends on a fake
 * host, so the OS version comes from the test.
 */
#include "foundation/text/version_utils.h"

#include <gtest/gtest.h>

#include "platform/system/host_facts_fake.h"

namespace {

TEST(VersionUtilsTest, ParsesFourParts) {
  const std::pair<const char*, VersionInfo> cases[] = {
      {"10.15", {10, 15, 0, 0}},   {"2.3.0.17", {2, 3, 0, 17}}, {"1.2b", {1, 2, 0, 0}},
      {"", {0, 0, 0, 0}},          {"1.2.3.4.5", {1, 2, 3, 4}}, {"-1..x.7", {-1, 0, 0, 7}},
  };
  for (const auto& [text, expected] : cases) {
    // Starting from 9s shows that the parser overwrites the parts the text lacks: "10.15" must
    // leave patch and build at 0.
    VersionInfo version{9, 9, 9, 9};
    EXPECT_TRUE(ParseVersionString(text, version));
    EXPECT_EQ(CompareVersions(version, expected), 0) << text;
    EXPECT_EQ(version.build, expected.build) << text;
  }
}

TEST(VersionUtilsTest, ComparesVersionsPartByPart) {
  EXPECT_EQ(CompareVersions({1, 2, 3, 4}, {1, 2, 3, 4}), 0);
  EXPECT_EQ(CompareVersions({2, 0, 0, 0}, {1, 9, 9, 9}), 1);
  EXPECT_EQ(CompareVersions({1, 2, 3, 4}, {1, 2, 3, 5}), -1);
  EXPECT_EQ(CompareVersions({1, 2, 4, 0}, {1, 2, 3, 9}), 1);
  EXPECT_EQ(CompareVersions({-1, 0, 0, 0}, {0, 0, 0, 0}), -1);
}

TEST(VersionUtilsTest, ComparesVersionStrings) {
  const std::tuple<const char*, const char*, int> cases[] = {
      {"2.3.0.17", "2.3.0.9", 1}, {"2.3", "2.3", 0},    {"1.2", "1.2.0", -1},
      {"1.2.0", "1.2", 1},        {"1.10", "1.9", 1},   {"0x10", "15", 1},
      {"1.a", "1.0", 0},          {"", "", 0},          {"", "0", -1},
      {"1..2", "1.0.2", 0},
      // Parts are compared as signed numbers, so a huge part counts as negative.
      {"18446744073709551615", "1", -1},
  };
  for (const auto& [a, b, expected] : cases) {
    EXPECT_EQ(CompareVersionStrings(a, b), expected) << a << " vs " << b;
  }
  // The parts are "1", "0x1F", "" and "x": the hex one gives 31, the last two give 0.
  EXPECT_EQ(SplitVersionString("1.0x1F..x"), (std::vector<uint64_t>{1, 31, 0, 0}));
}

TEST(VersionUtilsTest, BuildsUserAgent) {
  EXPECT_EQ(GetUserAgentString("X", std::make_pair<int64_t, int64_t>(10, 15)),
            "X/5.3.5.29/Mac-10.15");
  EXPECT_EQ(GetUserAgentString("X", std::nullopt), "X/5.3.5.29/Mac");

  platform::FakeHostFacts host;
  // Declared after the fake, so it is destroyed first and never outlasts it.
  platform::ScopedHostFactsOverride useHost(host);
  EXPECT_EQ(GetUserAgentString("Name"), "Name/5.3.5.29/Mac");  // version unreadable
  host.SetFile("/etc/os-release", "NAME=\"Debian\"\nVERSION_ID=\"11.2\"\n");
  EXPECT_EQ(GetUserAgentString("Name"), "Name/5.3.5.29/Mac-11.2");
}

}  // namespace
