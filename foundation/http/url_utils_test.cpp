/*
 * Checks the URL helpers against exact strings. The browser tests replace the desktop's opener
 * with a shell script that writes its argument to a file, so they can compare the address passed
 * on without starting a browser. The script's path is set through the platform settings, which
 * each test resets afterwards.
 */
#include "foundation/http/url_utils.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "foundation/http/http_connector.h"
#include "platform/settings/platform_settings.h"
#include "tests/support/wait_for.h"

namespace {

namespace fs = std::filesystem;

TEST(AppendQueryParametersTest, AddsParametersBeforeTheFragment) {
  // Listed in reverse on purpose of the check: the map sorts its keys, so mv comes out before mv2.
  const std::map<std::string, std::string> product = {{"mv2", "zovc"}, {"mv", "product"}};
  struct Case {
    const char* url;
    const char* expected;
  };
  const Case cases[] = {
      {"https://h/p", "https://h/p?mv=product&mv2=zovc"},
      {"https://h/p?a=1", "https://h/p?a=1&mv=product&mv2=zovc"},
      {"https://h/p?a=1#top?x=y", "https://h/p?a=1&mv=product&mv2=zovc#top?x=y"},
      {"https://h/p#frag", "https://h/p?mv=product&mv2=zovc#frag"},
      // A query of pieces without "=" counts as none, so a second "?" starts the parameters.
      {"https://h/p?flag", "https://h/p?flag?mv=product&mv2=zovc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, AppendQueryParameters(c.url, product)) << c.url;
    EXPECT_EQ(c.expected, HTTPConnector::AddQueryParameters(c.url, product)) << c.url;
  }
  EXPECT_EQ("https://h/p?a=1#f", AppendQueryParameters("https://h/p?a=1#f", {}));
  // The space and the "&" come through as they are, since nothing is escaped.
  EXPECT_EQ("/p?k y=a&b", AppendQueryParameters("/p", {{"k y", "a&b"}}));
}

// Points the desktop's opener at a stand-in that records its argument.
class OpenURLInDefaultBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp needs the six trailing X characters and overwrites them in place, so the string must
    // be writable.
    std::string pattern = (fs::temp_directory_path() / "open_url_XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    folder_ = pattern;
    const fs::path tool = folder_ / "opener";
    // The script writes to ".tmp" and then renames, so the ".out" file appears only with its full
    // content. The temporary stream closes at the end of this statement, before the script can be
    // run.
    std::ofstream(tool) << "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.tmp\"\nmv \"$0.tmp\" \"$0.out\"\n";
    fs::permissions(tool, fs::perms::owner_all);
    platform::PlatformSettings settings;
    settings.toolPaths["xdg-open"] = tool.string();
    platform::SetPlatformSettingsForTesting(settings);
    record_ = tool.string() + ".out";
  }
  void TearDown() override {
    // The settings are reset first, so they no longer name a script in the folder being removed.
    platform::ResetPlatformSettingsForTesting();
    fs::remove_all(folder_);
  }

  std::string OpenedURL() const {
    // The record can appear after the call under test has returned. If it is still missing after
    // the wait, the text is empty and the caller's comparison fails.
    testing_support::WaitFor([&] { return fs::exists(record_); });
    std::ifstream in(record_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path folder_;
  fs::path record_;
};

TEST_F(OpenURLInDefaultBrowserTest, AddsProductParametersWhenAsked) {
  EXPECT_TRUE(OpenURLInDefaultBrowser("https://h/p#f", true));
  EXPECT_EQ("https://h/p?mv=product&mv2=zovc#f", OpenedURL());
}

TEST_F(OpenURLInDefaultBrowserTest, OpensTheURLUnchangedWithoutTheFlag) {
  EXPECT_TRUE(OpenURLInDefaultBrowser("https://h/p?a=1", false));
  EXPECT_EQ("https://h/p?a=1", OpenedURL());
}

TEST_F(OpenURLInDefaultBrowserTest, EmptyTextIsFalseAndOtherSchemesOpenNothing) {
  EXPECT_FALSE(OpenURLInDefaultBrowser("", true));
  EXPECT_TRUE(OpenURLInDefaultBrowser("file:///etc/passwd", false));
  // An absent file cannot be waited for, so this pause gives an opener started by mistake time to
  // leave its record.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(record_));
}

TEST(FileUrlForPathTest, EscapesTheBytesThatWouldChangeThePath) {
  EXPECT_EQ("file:///a/b.html", FileUrlForPath("/a/b.html"));
  // Covers both ends of the escaped set: newline 0x0A becomes "%0A" and 0x7F becomes "%7F", while
  // the slashes stay.
  EXPECT_EQ("file:///My%20Docs/x%3Fy%23z%25%0A%7F", FileUrlForPath("/My Docs/x?y#z%\n\x7f"));
  EXPECT_EQ("file:///caf\xc3\xa9", FileUrlForPath("/caf\xc3\xa9"));
}

TEST(TranslatedPlatformTest, AlwaysSupported) { EXPECT_TRUE(IsTranslatedPlatformSupported()); }

}  // namespace
