/*
 * Checks the browser lookup against a search path made of temporary folders, and the address
 * filter against lists of accepted and refused texts. The fixture points PATH at two folders that
 * the tests fill with small scripts. Files that must be passed over sit beside the ones to be
 * found, so a lookup that skips a check would return a wrong program. The ownership test needs
 * root and is skipped otherwise.
 */
#include "platform/desktop/installed_browsers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/support/as_other_user.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/scoped_environment.h"

namespace {

using file_test::TempFolder;

class InstalledBrowsersTest : public ::testing::Test {
 protected:
  // An executable named `name` in folder `folder` of the search path.
  std::string Install(const std::string& folder, const std::string& name, mode_t mode = 0755) {
    file_test::MakeFolder(folder_ / folder);
    const std::string path = folder_ / (folder + "/" + name);
    file_test::WriteFile(path, "#!/bin/sh\n");
    // chmod sets exactly this mode, whatever the umask was when the file was written.
    chmod(path.c_str(), mode);
    return path;
  }
  std::string SearchPath() const {
    // Besides the two real folders, the path holds a relative and an empty entry, both of which
    // the lookup must drop.
    return "relative:" + (folder_ / "first") + "::" + (folder_ / "second");
  }

  TempFolder folder_;
  // Must stay declared after folder_: its initialiser calls SearchPath(), which reads folder_, and
  // members are initialised in declaration order.
  testing_support::ScopedEnvironment path_{"PATH", SearchPath().c_str()};
};

TEST_F(InstalledBrowsersTest, FindsEachBrowsersProgramsOnTheSearchPath) {
  // Both files bear the second name of their table row, so finding them shows that the search goes
  // past the first name.
  const std::string esr = Install("second", "firefox-esr");
  const std::string chrome = Install("second", "google-chrome-stable");
  Install("first", "opera", 0644);  // not executable
  // Runnable, but no table row names it, so the lookups for Safari below must still fail.
  Install("first", "Safari");
  // A folder with a program's name has execute bits and must be turned down for not being a
  // regular file.
  file_test::MakeFolder(folder_ / "first/seamonkey");
  // A relative entry of the search path is never looked in.
  Install("relative", "opera");

  std::string path;
  EXPECT_TRUE(platform::FindBrowserForBundleId("org.mozilla.firefox", path));
  EXPECT_EQ(esr, path);
  path.clear();
  EXPECT_TRUE(platform::FindBrowserForBundleId("COM.GOOGLE.CHROME", path));
  EXPECT_EQ(chrome, path);
  path.clear();
  EXPECT_TRUE(platform::FindBrowserForApplicationName("Google Chrome", path));
  EXPECT_EQ(chrome, path);

  for (const char* missing : {"com.operasoftware.Opera", "org.mozilla.SeaMonkey",
                              "com.apple.Safari", "com.example.unknown", ""}) {
    // A marker value shows that a failed lookup leaves `path` untouched.
    path = "unchanged";
    EXPECT_FALSE(platform::FindBrowserForBundleId(missing, path)) << missing;
    EXPECT_EQ("unchanged", path) << missing;
  }
  EXPECT_FALSE(platform::FindBrowserForApplicationName("Safari", path));
  // A bundle identifier is no application name; the two lookups compare different columns.
  EXPECT_FALSE(platform::FindBrowserForApplicationName("org.mozilla.firefox", path));
}

// "firefox" comes first in its row, yet firefox-esr wins because its folder is searched earlier.
// The lower-case argument also matches the table's "Firefox".
TEST_F(InstalledBrowsersTest, AnEarlierFolderOfTheSearchPathWins) {
  Install("second", "firefox");
  const std::string first = Install("first", "firefox-esr");
  std::string path;
  EXPECT_TRUE(platform::FindBrowserForApplicationName("firefox", path));
  EXPECT_EQ(first, path);
}

TEST_F(InstalledBrowsersTest, RootTakesOnlyProgramsNobodyElseCanChange) {
  if (!file_test::RunningAsRoot()) GTEST_SKIP() << "needs root to give files away";
  const std::string program = Install("first", "opera");
  std::string path;
  // Found while root still owns it, so the refusal after chown comes from the change of owner
  // alone.
  EXPECT_TRUE(platform::FindBrowserForBundleId("com.operasoftware.Opera", path));
  ASSERT_EQ(0, chown(program.c_str(), file_test::kOtherUid, file_test::kOtherGid));
  EXPECT_FALSE(platform::FindBrowserForBundleId("com.operasoftware.Opera", path));

  // The user who owns it finds it.
  EXPECT_EQ(0, file_test::ExitStatusAsOtherUser([&program] {
              std::string found;
              return platform::FindBrowserForBundleId("com.operasoftware.Opera", found) &&
                             found == program
                         ? 0
                         : 1;
            }));
}

// Blanks and quotes are accepted here, and an upper-case scheme counts as http. The refused list
// covers other schemes, option-like text, a missing host or scheme, and control characters
// including 0x7f.
TEST(WebAddressTest, OnlyAbsoluteHttpAndHttpsAddressesWithAHost) {
  for (const char* url : {"https://example.test/a b?q=\"x\"", "HTTP://example.test", "http://h"}) {
    EXPECT_TRUE(platform::IsWebAddress(url)) << url;
  }
  for (const char* url :
       {"file:///etc/passwd", "-x", "--new-window", "javascript:alert(1)", "ftp://host/",
        "https://", "https:///path", "//host/path", "https://host/a\nb", "https://host/\x7f", ""}) {
    EXPECT_FALSE(platform::IsWebAddress(url)) << url;
  }
}

}  // namespace
