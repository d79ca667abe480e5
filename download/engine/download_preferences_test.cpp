/*
 * Checks how a caller's preferences and session become the engine's working copy. The first three
 * tests pass records through applyPreferences and look at clamping, fallback values and what
 * survives repeated calls on one working copy. The last two go through initFromSession, which also
 * splits the URLs and fixes the file names. Expected values sit in tables where many inputs share
 * one rule, and no test touches the network or the disk.
 */
#include "download/engine/download_preferences.h"

#include <gtest/gtest.h>

namespace dle {
namespace {

// The bounds are inclusive and each is tried from both sides: 0xFFFF is raised to 0x10000, while
// 0x400001 comes down to 0x400000. Zero is raised to the minimum too and does not select the
// 0x200000 default.
TEST(DownloadPreferencesTest, SegmentSizeIsClampedToItsBounds) {
  const struct {
    uint64_t given;
    uint64_t expected;
  } cases[] = {
      {0, 0x10000},          {0xFFFF, 0x10000},     {0x10000, 0x10000},
      {0x400000, 0x400000},  {0x400001, 0x400000},  {0x200000, 0x200000},
  };
  for (const auto& c : cases) {
    DleWorkingPreferences working;
    DlePreferences preferences;
    preferences.segmentSize = c.given;
    applyPreferences(working, preferences);
    EXPECT_EQ(working.segmentSize, c.expected) << c.given;
  }
}

// An out-of-range count is not moved to the nearest bound. With the adaptive algorithm 51 gives
// 40, not 50; without it 16 gives 12, not 15. Zero counts as out of range in both modes.
TEST(DownloadPreferencesTest, ConnectionCountFollowsTheAlgorithmsBounds) {
  const struct {
    bool adaptive;
    uint64_t given;
    uint64_t expected;
  } cases[] = {
      {true, 0, 40}, {true, 50, 50}, {true, 51, 40}, {true, 1, 1},
      {false, 0, 12}, {false, 15, 15}, {false, 1, 1}, {false, 16, 12},
  };
  for (const auto& c : cases) {
    // A new working copy for each row matters, because the non-adaptive fallback is whatever the
    // copy already holds, here the 12 set by its constructor.
    DleWorkingPreferences working;
    DlePreferences preferences;
    preferences.useAdaptiveAlgorithm = c.adaptive;
    preferences.maxConnections = c.given;
    applyPreferences(working, preferences);
    EXPECT_EQ(working.maxConnections, c.expected) << c.adaptive << " " << c.given;
  }
  // Out of range without the adaptive algorithm keeps what an earlier call set.
  DleWorkingPreferences working;
  DlePreferences preferences;
  preferences.maxConnections = 7;
  applyPreferences(working, preferences);
  preferences.maxConnections = 16;
  applyPreferences(working, preferences);
  EXPECT_EQ(working.maxConnections, 7u);
}

TEST(DownloadPreferencesTest, CredentialsAndHeadersMergeOrReplace) {
  DleWorkingPreferences working;
  DlePreferences first;
  first.proxyUserName = "DOMAIN\\user";
  first.proxyPassword = "first";
  first.customHeaders = {{"A", "0"}, {"B", "2"}};
  first.addCompressionHeader = false;
  applyPreferences(working, first);
  EXPECT_TRUE(working.addCompressionHeader);

  // The second record leaves the credentials empty, and empty strings must not erase those of the
  // first call.
  DlePreferences second;
  second.customHeaders = {{"A", "1"}};
  applyPreferences(working, second);
  EXPECT_EQ(working.proxyPassword, "first");
  EXPECT_EQ(working.proxyUserName, "DOMAIN\\user");
  // Merging goes key by key: "A" changes from 0 to 1 and "B" survives from the first call.
  EXPECT_EQ(working.customHeaders, (std::map<std::string, std::string>{{"A", "1"}, {"B", "2"}}));
  ASSERT_TRUE(working.requestHeaderList.has_value());
  ASSERT_EQ(working.requestHeaderList->size(), 2u);
  EXPECT_EQ((*working.requestHeaderList)[0].headerName, "A");
  EXPECT_EQ((*working.requestHeaderList)[0].headerValue, "1");

  second.replaceCustomHeaders = true;
  applyPreferences(working, second);
  EXPECT_EQ(working.customHeaders, (std::map<std::string, std::string>{{"A", "1"}}));

  // Replacing with an empty map leaves no header list at all, which is different from a list of
  // size zero.
  second.customHeaders.clear();
  applyPreferences(working, second);
  EXPECT_FALSE(working.requestHeaderList.has_value());
}

TEST(DownloadPreferencesTest, UrlsSplitIntoHostPortPathAndNames) {
  const struct {
    const char* url;
    const char* targetName;
    // Where this is false, the later columns are mere fillers, since the loop skips their checks.
    bool ok;
    const char* host;
    uint64_t port;
    uint32_t https;
    const char* path;
    const char* fileName;
    const char* temporaryName;
  } cases[] = {
      {"https://host:8443/a/b/file.zip", "", true, "host", 8443, 1, "a/b/file.zip", "file.zip",
       "file.zip.qrmdownload"},
      {"HTTPS://host/a.bin", "", true, "host", 80, 0, "a.bin", "a.bin", "a.bin.qrmdownload"},
      {"https://host/a.bin", "", true, "host", 443, 1, "a.bin", "a.bin", "a.bin.qrmdownload"},
      {"host/dir/file.bin", "", true, "host", 80, 0, "dir/file.bin", "file.bin",
       "file.bin.qrmdownload"},
      {"http://host/dir/", "", false, "", 0, 0, "", "", ""},
      {"http://host/dir/", "x.pkg", true, "host", 80, 0, "dir/", "x.pkg", "x.pkg.qrmdownload"},
      {"http://host", "", false, "", 0, 0, "", "", ""},
      {"", "x.pkg", false, "", 0, 0, "", "", ""},
      {"http://host:80x/a.bin", "", false, "", 0, 0, "", "", ""},
      {"http://host:99999/a.bin", "", false, "", 0, 0, "", "", ""},
  };
  for (const auto& c : cases) {
    DleWorkingPreferences working;
    DownloadSession session;
    session.serverfullpath = c.url;
    session.targetFileName = c.targetName;
    session.targetFolder = "/tmp/out";
    ASSERT_EQ(initFromSession(working, session), c.ok) << c.url;
    if (!c.ok) continue;
    EXPECT_EQ(working.host, c.host) << c.url;
    EXPECT_EQ(working.port, c.port) << c.url;
    EXPECT_EQ(working.isHttps, c.https) << c.url;
    EXPECT_EQ(working.path, c.path) << c.url;
    EXPECT_EQ(working.fileName, c.fileName) << c.url;
    EXPECT_EQ(working.temporaryFileName, c.temporaryName) << c.url;
    // The folder went in without a trailing slash and is expected back with one.
    EXPECT_EQ(working.targetFolderPath, "/tmp/out/");
    EXPECT_EQ(working.userAgentText, "Orvane");
  }
}

TEST(DownloadPreferencesTest, HeadCallUrlGivesItsOwnPath) {
  DleWorkingPreferences working;
  DownloadSession session;
  session.serverfullpath = "http://host/a.bin";
  session.serverfullpathForHeadCall = "http://other:81/head/a.bin?x=1";
  session.userAgentText = "Agent";
  session.useResumeFile = false;
  ASSERT_TRUE(initFromSession(working, session));
  // The query string stays part of the path.
  EXPECT_EQ(working.headPath, "head/a.bin?x=1");
  EXPECT_EQ(working.userAgentText, "Agent");
  EXPECT_FALSE(working.useResumeFile);
  // An unset folder stays empty; adding a slash here would turn it into the root folder.
  EXPECT_EQ(working.targetFolderPath, "");
}

}  // namespace
}  // namespace dle
