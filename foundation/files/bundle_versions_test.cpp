/*
 * Checks reading a bundle's version and executable path against a small bundle written to a
 * temporary folder for each test. The version tests also pin down the side effects: how the
 * caller's path changes, and that a failure keeps the old version.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/files/file_utils.h"
#include "tests/support/file_test_folder.h"

namespace {

using file_test::WriteFile;

class BundleVersionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_test::MakeFolder(temp_ / "App.app/Contents/MacOS");
    WriteFile(temp_ / "App.app/Contents/Info.plist",
              "<plist version=\"1.0\"><dict>"
              "<key>CFBundleExecutable</key><string>AppBinary</string>"
              "<key>CFBundleShortVersionString</key><string>6.1.2</string>"
              "</dict></plist>");
  }

  file_test::TempFolder temp_;
};

TEST_F(BundleVersionsTest, ShortVersionExtendsTheCallersPath) {
  std::string bundle = temp_ / "App.app";
  std::string version;
  ASSERT_TRUE(FileUtils::GetBundleShortVersion(bundle, version));
  EXPECT_EQ("6.1.2", version);
  EXPECT_EQ(temp_ / "App.app/Contents/Info.plist", bundle);

  std::string empty;
  EXPECT_FALSE(FileUtils::GetBundleShortVersion(empty, version));
  EXPECT_EQ("", empty);

  // The trailing slash must not be doubled when the rest of the path is joined on, and the path is
  // extended although nothing exists there.
  std::string missing = "/x/App.app/";
  EXPECT_FALSE(FileUtils::GetBundleShortVersion(missing, version));
  EXPECT_EQ("/x/App.app/Contents/Info.plist", missing);

  WriteFile(temp_ / "App.app/Contents/Info.plist",
            "<plist version=\"1.0\"><dict><key>CFBundleShortVersionString</key><integer>6</integer>"
            "</dict></plist>");
  // The first call turned `bundle` into the property list's path, so it has to be set again.
  bundle = temp_ / "App.app";
  version = "kept";
  EXPECT_FALSE(FileUtils::GetBundleShortVersion(bundle, version));
  EXPECT_EQ("kept", version);
}

TEST_F(BundleVersionsTest, ExecutablePath) {
  std::string executable;
  ASSERT_TRUE(FileUtils::GetBundleExecutablePath(temp_ / "App.app", executable));
  EXPECT_EQ(temp_ / "App.app/Contents/MacOS/AppBinary", executable);
  EXPECT_FALSE(FileUtils::GetBundleExecutablePath(temp_ / "Missing.app", executable));
}

}  // namespace
