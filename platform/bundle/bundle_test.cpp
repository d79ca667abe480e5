/*
 * Checks Bundle against a real folder tree under /tmp. SetUp builds an Install.app skeleton before
 * each test, the test fills in files through Write, and TearDown deletes the whole tree. No test
 * creates an executable, so executablePath is checked purely as text built from the plist.
 */
#include "platform/bundle/bundle.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/bundle/plist_io.h"

namespace platform {
namespace {

class BundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the pattern must be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/bundle_test.XXXXXX";
    root_ = mkdtemp(pattern);
    app_ = root_ + "/Install.app";
    // Parents come before children because mkdir creates a single level; the empty entry makes
    // Install.app itself.
    for (const char* folder : {"", "/Contents", "/Contents/MacOS", "/Contents/Resources"}) {
      mkdir((app_ + folder).c_str(), 0755);
    }
  }
  void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }

  void Write(const std::string& relative, const std::string& bytes) {
    std::ofstream(app_ + relative, std::ios::binary) << bytes;
  }

  std::string root_;
  std::string app_;
};

TEST_F(BundleTest, ReadsInfoKeysExecutableAndResources) {
  PlistValue info = PlistValue::Dict();
  info.set("CFBundleShortVersionString", PlistValue::String("2.3.0"));
  info.set("CFBundleIdentifier", PlistValue::String("com.zelvo.orvane.installer"));
  info.set("CFBundleExecutable", PlistValue::String("Install"));
  Write("/Contents/Info.plist", WritePropertyList(info));
  Write("/Contents/Resources/config.xml", "<config/>");

  // The trailing slash must not show in path() or in the paths built from it.
  const std::optional<Bundle> bundle = Bundle::Open(app_ + "/");
  ASSERT_TRUE(bundle.has_value());
  EXPECT_EQ(app_, bundle->path());
  EXPECT_EQ("2.3.0", bundle->infoString("CFBundleShortVersionString"));
  EXPECT_EQ("com.zelvo.orvane.installer", bundle->infoString("CFBundleIdentifier"));
  EXPECT_EQ("", bundle->infoString("CFBundleVersion"));
  EXPECT_EQ(app_ + "/Contents/MacOS/Install", bundle->executablePath());
  EXPECT_EQ(app_ + "/Contents/Resources/config.xml", bundle->pathForResource("config", "xml"));
  EXPECT_EQ("", bundle->pathForResource("missing", "xml"));
  // This path would lead to Contents/Info.plist, which exists, so the empty answer comes from the
  // slash check and not from a missing file.
  EXPECT_EQ("", bundle->pathForResource("../Info", "plist"));
}

TEST_F(BundleTest, FolderWithoutUsableInfoOpensEmpty) {
  // A key without a value makes the reader fail, yet the bundle must still open.
  Write("/Contents/Info.plist", "<plist><dict><key>CFBundleExecutable</key></dict></plist>");
  const std::optional<Bundle> bundle = Bundle::Open(app_);
  ASSERT_TRUE(bundle.has_value());
  EXPECT_NE(nullptr, bundle->infoDictionary().dict());
  EXPECT_EQ("", bundle->executablePath());
  EXPECT_FALSE(Bundle::Open(root_ + "/Missing.app").has_value());
  EXPECT_FALSE(Bundle::Open("").has_value());
}

TEST_F(BundleTest, ExecutableNameCannotLeaveTheBundle) {
  // ".." needs its own case because it leaves the folder without containing a slash.
  for (const char* name : {"../../evil", "..", "a/b"}) {
    PlistValue info = PlistValue::Dict();
    info.set("CFBundleExecutable", PlistValue::String(name));
    Write("/Contents/Info.plist", WritePropertyList(info));
    EXPECT_EQ("", Bundle::Open(app_)->executablePath()) << name;
  }
}

}  // namespace
}  // namespace platform
