/*
 * Runs the opener functions against a small shell script set as the "xdg-open" tool and compares
 * what the script recorded. Each test gets its own temporary folder and settings, both undone
 * afterwards. Since the tool runs detached, a successful call says nothing about when it finishes,
 * so the tests wait for its record file to appear.
 */
#include "platform/desktop/url_opener.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/settings/platform_settings.h"
#include "tests/support/wait_for.h"

namespace {

namespace fs = std::filesystem;

// A stand-in opener that records its argument count and arguments, one a line.
class UrlOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "url_opener_XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer.
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    folder_ = pattern;
    tool_ = folder_ / "opener";
    // The script writes to a temporary name and then renames it, so a record that exists is
    // complete. The unnamed stream closes the script at the end of this statement, before anything
    // runs it.
    std::ofstream(tool_) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.tmp\"\n"
                            "mv \"$0.tmp\" \"$0.out\"\n";
    fs::permissions(tool_, fs::perms::owner_all);
    UseTool(tool_);
  }
  void TearDown() override {
    platform::ResetPlatformSettingsForTesting();
    fs::remove_all(folder_);
  }
  // Replaces the whole settings object, leaving this one tool in place over the defaults.
  static void UseTool(const fs::path& tool) {
    platform::PlatformSettings settings;
    settings.toolPaths["xdg-open"] = tool.string();
    platform::SetPlatformSettingsForTesting(settings);
  }

  // What the opener recorded; "" when it has not run within a few seconds.
  std::string WaitForRecord() const {
    const fs::path record = tool_.string() + ".out";
    testing_support::WaitFor([&] { return fs::exists(record); });
    std::ifstream in(record);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path folder_;
  fs::path tool_;
};

TEST_F(UrlOpenerTest, PassesTheUrlAsOneArgumentWithoutAShell) {
  // A shell would run $(id) and `id` and split at the semicolon and the bar; the record must show
  // them untouched, after a count of 1.
  const std::string url = "https://example.test/a?q=$(id)&r=`id`;x|y";
  ASSERT_TRUE(platform::OpenUrlInBrowser(url));
  EXPECT_EQ("1\n" + url + "\n", WaitForRecord());
}

TEST_F(UrlOpenerTest, RefusesAnythingButWebAddresses) {
  for (const char* url :
       {"file:///etc/passwd", "javascript:alert(1)", "ftp://host/x", "mailto:someone@example.test",
        "http://", "-https://x", "https://host/a b", "https://host/a\nb", ""}) {
    EXPECT_FALSE(platform::OpenUrlInBrowser(url)) << url;
  }
  EXPECT_TRUE(platform::OpenUrlInBrowser("HTTP://example.test/"));
  EXPECT_EQ("1\nHTTP://example.test/\n", WaitForRecord());
}

TEST_F(UrlOpenerTest, FileUrlsOpenTheirExistingLocalPath) {
  const fs::path folder = folder_ / "a b";
  fs::create_directories(folder / "c");
  // The folder's blank is written as %20, so reaching it requires decoding.
  const std::string base = "file://" + folder_.string() + "/a%20b";
  // Refused in turn for a missing path, a foreign host, another scheme, a malformed escape, a NUL,
  // a missing entry and a URL without an authority. Cut off at its NUL, the fifth would name the
  // existing folder "a b".
  const std::vector<std::string> refused = {
      "file:///no/such/path", "file://host" + folder.string(), "https://example.test/",
      base + "%zz", base + "%00/c", "file://" + folder_.string() + "/a b/missing",
      "file:relative/c"};
  for (const std::string& url : refused) {
    EXPECT_FALSE(platform::OpenFileUrl(url)) << url;
  }
  // A query or fragment is no part of the path.
  ASSERT_TRUE(platform::OpenFileUrl(base + "/c?mv=product&mv2=zovc"));
  EXPECT_EQ("1\n" + (folder / "c").string() + "\n", WaitForRecord());
  // Without this the next wait would return at once with the first call's record.
  fs::remove(tool_.string() + ".out");
  // Covers an upper-case scheme, the host "localhost", an unescaped blank and a fragment together.
  ASSERT_TRUE(platform::OpenFileUrl("FILE://localhost" + folder.string() + "#top"));
  EXPECT_EQ("1\n" + folder.string() + "\n", WaitForRecord());
}

TEST_F(UrlOpenerTest, MissingToolGivesFalse) {
  // The settings do name a tool, but no file is there, so the failure comes from exec and reaches
  // the caller through StartDetached.
  UseTool(folder_ / "absent");
  EXPECT_FALSE(platform::OpenUrlInBrowser("https://example.test/"));
}

}  // namespace
