/*
 * Tests the settings parser on text, the file loader on real files with chosen modes and owners,
 * and the process-wide settings with their test override. It also covers how a bundle folder is
 * derived from an executable path. The file tests share a fixture that gives each of them a fresh
 * folder; the parser tests need no file. The refusal cases look at both halves of the result, the
 * default system root and the note.
 */
#include "platform/settings/platform_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/settings/running_bundle.h"

namespace platform {
namespace {

// SetUp chooses the file path but does not create the file, so a test that never calls Write sees
// a missing one. TearDown removes the folder with whatever the test put there.
class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = "/tmp/zov-settings-XXXXXX";
    // mkdtemp writes the final name over the X characters, so it needs the string's own writable
    // buffer.
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    folder_ = pattern;
    path_ = folder_ + "/platform-settings.conf";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Truncates an existing file, so a test can call it repeatedly. The mode is set with chmod
  // because the mode of a newly created file would be narrowed by the umask.
  void Write(const std::string& text, mode_t mode = 0644) {
    std::ofstream(path_) << text;
    ASSERT_EQ(0, chmod(path_.c_str(), mode));
  }

  std::string folder_;
  std::string path_;
};

// The lines vary the spacing around "=" and at both ends, since keys and values are trimmed. Only
// the first prefix is cut from a service key: "service.identity.production" is stored as
// "identity.production". An empty service value is kept as an entry, not dropped.
TEST(PlatformSettingsTest, ParsesEveryKey) {
  std::string error;
  const auto settings = ParsePlatformSettings(
      "# test layout\n"
      "\n"
      "systemRoot = /srv/root\n"
      "userHome=/srv/home\n"
      "tool.hdiutil = /opt/tools/zov-hdiutil\n"
      "tool.codesign = /opt/tools/zov-codesign\n"
      "trustAnchorFolder = /srv/anchors\n"
      "acceptedSignerOrganisation = zelvo systems incorporated\n"
      "acceptedSignerOrganisation = zelvo inc\n"
      "  extraCaBundle =  /srv/ca.pem  \n"
      "lockKeyPath = /srv/locks\n"
      "otherInstallerPipeFolder = /srv/fifos\n"
      "service.identity.production = https://ims.example/base\n"
      "service.identity.clientSecret =\n",
      error);
  ASSERT_TRUE(settings.has_value()) << error;
  EXPECT_EQ("/srv/root", settings->systemRoot);
  EXPECT_EQ("/srv/home", settings->userHome);
  EXPECT_EQ("/opt/tools/zov-hdiutil", settings->toolPaths.at("hdiutil"));
  EXPECT_EQ("/opt/tools/zov-codesign", settings->toolPaths.at("codesign"));
  EXPECT_EQ("/usr/bin/xdg-open", settings->toolPaths.at("xdg-open"));  // default kept
  EXPECT_EQ("/srv/anchors", settings->trustAnchorFolder);
  EXPECT_EQ((std::vector<std::string>{"zelvo systems incorporated", "zelvo inc"}),
            settings->acceptedSignerOrganisations);
  EXPECT_EQ("/srv/ca.pem", settings->extraCaBundle);
  EXPECT_EQ("/srv/locks", settings->lockKeyPath);
  EXPECT_EQ("/srv/fifos", settings->otherInstallerPipeFolder);
  EXPECT_EQ((std::map<std::string, std::string>{{"identity.production", "https://ims.example/base"},
                                                {"identity.clientSecret", ""}}),
            settings->services);
}

TEST(PlatformSettingsTest, RefusesMalformedLines) {
  const std::vector<std::string> texts = {
      "systemRoot",                   // no "="
      "systemRoot = relative/path",   // paths are absolute
      "systemRoot =",                 // the root cannot be empty
      "colour = blue",                // unknown key
      "tool. = /bin/x",               // a tool needs a name
      "tool.codesign = codesign",     // and an absolute path
      "= /opt",                       // no key
      "acceptedSignerOrganisation =",  // no name
      "lockKeyPath =",                 // the lock keys need a file
  };
  for (const std::string& text : texts) {
    std::string error;
    EXPECT_FALSE(ParsePlatformSettings("userHome = /h\n" + text + "\n", error).has_value()) << text;
    EXPECT_NE(std::string::npos, error.find("line 2")) << error;
  }
}

TEST_F(SettingsFileTest, MissingFileGivesDefaultsWithoutNote) {
  const PlatformSettingsLoad load = LoadPlatformSettingsFile(path_, true);
  EXPECT_EQ("/opt/zelvo", load.settings.systemRoot);
  EXPECT_TRUE(load.note.empty());
}

TEST_F(SettingsFileTest, MalformedFileGivesDefaultsWithNote) {
  // The first line is valid by itself; the default root expected below shows that nothing of a
  // malformed file is kept.
  Write("systemRoot = /srv/root\nbogus\n");
  const PlatformSettingsLoad load = LoadPlatformSettingsFile(path_, false);
  EXPECT_EQ("/opt/zelvo", load.settings.systemRoot);
  EXPECT_NE(std::string::npos, load.note.find("line 2")) << load.note;
}

TEST_F(SettingsFileTest, RootProcessReadsOnlyAFileOnlyRootCanWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file away";
  Write("systemRoot = /srv/root\n");
  // The accepted case comes first: root creates the file with mode 0644, so the refusals below
  // come from the changed mode or owner alone.
  EXPECT_EQ("/srv/root", LoadPlatformSettingsFile(path_, true).settings.systemRoot);

  struct Case {
    const char* what;
    mode_t mode;
    uid_t owner;
  };
  // 0664 trips on the group write bit and 0646 on the one for others. 0644 has neither, so the
  // third case is refused purely for its owner.
  for (const Case& c : {Case{"group-writable", 0664, 0}, Case{"world-writable", 0646, 0},
                        Case{"owned by a user", 0644, 12345}}) {
    Write("systemRoot = /srv/root\n", c.mode);
    // Needed in each round, even for uid 0, so that the owner is exactly the one the case names.
    ASSERT_EQ(0, chown(path_.c_str(), c.owner, 0));
    const PlatformSettingsLoad load = LoadPlatformSettingsFile(path_, true);
    EXPECT_EQ("/opt/zelvo", load.settings.systemRoot) << c.what;
    EXPECT_NE(std::string::npos, load.note.find("refused")) << c.what;
    // A process that is not root takes what its user could have written anyway.
    EXPECT_EQ("/srv/root", LoadPlatformSettingsFile(path_, false).settings.systemRoot) << c.what;
  }
}

// Needs no root: the open itself fails on the link, before any owner is looked at.
TEST_F(SettingsFileTest, RootProcessDoesNotFollowALink) {
  const std::string real = folder_ + "/real.conf";
  std::ofstream(real) << "systemRoot = /srv/root\n";
  ASSERT_EQ(0, symlink(real.c_str(), path_.c_str()));
  const PlatformSettingsLoad load = LoadPlatformSettingsFile(path_, true);
  EXPECT_EQ("/opt/zelvo", load.settings.systemRoot);
  EXPECT_FALSE(load.note.empty());
}

TEST(PlatformSettingsTest, TestingOverrideAndReset) {
  PlatformSettings settings;
  settings.systemRoot = "/srv/test-root";
  SetPlatformSettingsForTesting(settings);
  EXPECT_EQ("/srv/test-root", GetPlatformSettings().systemRoot);
  // Drops the override, so the next call goes through the bundle lookup again.
  ResetPlatformSettingsForTesting();
  // The test program is no bundle, so the defaults apply.
  EXPECT_EQ("/opt/zelvo", GetPlatformSettings().systemRoot);
  EXPECT_TRUE(GetPlatformSettingsNote().empty());
}

TEST(RunningBundleTest, FindsTheBundleOfAnExecutable) {
  EXPECT_EQ("/a/B.app", BundlePathOfExecutable("/a/B.app/Contents/MacOS/B"));
  // Both folder names must match; here "Other" stands where "MacOS" is required.
  EXPECT_EQ("", BundlePathOfExecutable("/a/B.app/Contents/Other/B"));
  EXPECT_EQ("", BundlePathOfExecutable("/usr/bin/tool"));
  EXPECT_EQ("", BundlePathOfExecutable(""));
  EXPECT_FALSE(RunningExecutablePath().empty());
  EXPECT_EQ("", RunningBundlePath());
}

}  // namespace
}  // namespace platform
