/*
 * Runs the desktop helpers against a temporary system root, home folder and console user, with
 * scripts or absent files as tools. The fixture installs these before each test and resets them
 * afterwards, because the helpers look them up themselves instead of taking them as arguments. The
 * window test needs no fixture: it swaps the display variables and records which calls reach the
 * window.
 */
#include "foundation/system/desktop_helpers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/session/console_user.h"
#include "platform/settings/platform_settings.h"
#include "platform/window/window.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/wait_for.h"

namespace {

using file_test::MakeFolder;
using file_test::WriteFile;

class DesktopHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeFolder(applications_);
    platform::PlatformSettings settings;
    settings.systemRoot = temp_ / "root";
    // Nothing exists at this path, so the launch fails until a test configures another tool.
    // Without the entry the default path would apply, and a test could open the machine's real
    // monitor.
    settings.toolPaths["activity-monitor"] = temp_ / "missing-monitor";
    platform::SetPlatformSettingsForTesting(settings);
    MakeFolder(home_);
    platform::SetConsoleUserForTesting(platform::ConsoleUser{getuid(), getgid(), "tester", home_});
  }
  void TearDown() override {
    platform::ResetConsoleUserForTesting();
    platform::ResetPlatformSettingsForTesting();
  }

  // Name.app/Contents/Info.plist naming `identifier`.
  static std::string MakeApp(const std::string& path, const std::string& identifier) {
    MakeFolder(path + "/Contents");
    WriteFile(path + "/Contents/Info.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
              "<key>CFBundleIdentifier</key><string>" +
                  identifier + "</string></dict></plist>\n");
    return path;
  }

  // Must stay declared above the two paths: members are initialized in declaration order, and both
  // are built from it.
  file_test::TempFolder temp_;
  const std::string applications_ = temp_ / "root/Applications";
  const std::string home_ = temp_ / "home";
};

struct LookupCase {
  std::string identifier;
  std::optional<std::string> path;
};

TEST_F(DesktopHelpersTest, FindsApplicationsByBundleIdentifier) {
  const std::string a = applications_;
  MakeApp(a + "/Other.app", "com.example.other");
  // Found at depth 3 of the walk, which goes down to 5; the space in a folder name must not
  // matter.
  const std::string orvane =
      MakeApp(a + "/Utilities/Zelvo Orvane/ZOV/Orvane.app", "com.zelvo.orvane");
  MakeApp(a + "/.Trash/Trashed.app", "com.example.trashed");
  // Shares its identifier with the Copy.app below and is visited first, since '.' sorts before
  // letters. Getting the other path back shows that the walk went on past the trash.
  MakeApp(a + "/.Trashes/501/Copy.app", "com.example.copy");
  const std::string copy = MakeApp(a + "/Copy.app", "com.example.copy");
  // Bundles inside bundles and bundles behind links are not listed.
  MakeApp(a + "/Other.app/Contents/Helpers/Inner.app", "com.example.inner");
  const std::string outside = MakeApp(temp_ / "Outside.app", "com.example.outside");
  ASSERT_EQ(symlink(outside.c_str(), (a + "/Outside.app").c_str()), 0);
  // Has no Info.plist and sorts before Other.app and Utilities, so finding the bundles there shows
  // that it does not end the walk.
  MakeFolder(a + "/Empty.app");
  // The console user's own applications count too; the system's come first.
  const std::string own = MakeApp(home_ + "/Applications/Own.app", "com.example.own");
  MakeApp(home_ + "/Applications/Other.app", "com.example.other");

  const LookupCase cases[] = {
      {"com.zelvo.orvane", orvane},
      {"COM.Zelvo.ORVANE", orvane},
      {"com.example.copy", copy},
      {"com.example.own", own},
      {"com.example.other", a + "/Other.app"},
      {"com.example.trashed", std::nullopt},
      {"com.example.inner", std::nullopt},
      {"com.example.outside", std::nullopt},
      {"com.example.missing", std::nullopt},
      {"", std::nullopt},
  };
  for (const LookupCase& test : cases) {
    // A marker value, so a failed lookup that wrote anything to `path`, even an empty string,
    // would show.
    std::string path = "unchanged";
    EXPECT_EQ(GetApplicationPathForBundleId(test.identifier, path), test.path.has_value())
        << test.identifier;
    EXPECT_EQ(path, test.path.value_or("unchanged")) << test.identifier;
  }
}

TEST_F(DesktopHelpersTest, ActivityMonitorIsTheConfiguredTool) {
  EXPECT_FALSE(openActivityMonitor());

  // The tool gets no arguments and is not waited for.
  const std::string tool = temp_ / "monitor";
  const std::string record = temp_ / "arguments";
  // The script writes its argument count to a side file and then renames it. A rename within one
  // folder is atomic, so the wait below cannot see a record that is still empty.
  WriteFile(tool, "#!/bin/sh\necho \"$#\" > " + record + ".tmp && mv " + record + ".tmp " +
                      record + "\n");
  chmod(tool.c_str(), 0755);
  // Starts from the settings in force, so the temporary system root stays in place.
  platform::PlatformSettings settings = platform::GetPlatformSettings();
  settings.toolPaths["activity-monitor"] = tool;
  platform::SetPlatformSettingsForTesting(settings);
  ASSERT_TRUE(openActivityMonitor());
  ASSERT_TRUE(testing_support::WaitFor([&] { return access(record.c_str(), F_OK) == 0; }));
  EXPECT_EQ(file_test::ReadFile(record), "0\n");
}

class RecordingWindow : public platform::Window {
 public:
  void SetCloseButtonEnabled(bool enabled) override { calls.push_back(enabled); }
  std::vector<bool> calls;
};

// Sets or clears the display variables for one test.
class ScopedDisplay {
 public:
  explicit ScopedDisplay(const char* display) {
    // Cleared in both cases; a value inherited from a desktop session could otherwise count as a
    // display when the test wants none.
    unsetenv("WAYLAND_DISPLAY");
    if (display != nullptr) {
      setenv("DISPLAY", display, 1);
    } else {
      unsetenv("DISPLAY");
    }
  }
  ~ScopedDisplay() {
    RestoreVariable("DISPLAY", display_);
    RestoreVariable("WAYLAND_DISPLAY", wayland_);
  }
  ScopedDisplay(const ScopedDisplay&) = delete;
  ScopedDisplay& operator=(const ScopedDisplay&) = delete;

 private:
  static std::optional<std::string> Read(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  }
  static void RestoreVariable(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  // These initializers run before the constructor's body changes the variables, so they hold the
  // old values. nullopt records that a variable was unset, and the destructor then unsets it again
  // instead of leaving it empty.
  const std::optional<std::string> display_ = Read("DISPLAY");
  const std::optional<std::string> wayland_ = Read("WAYLAND_DISPLAY");
};

TEST(WindowCloseButtonTest, ReachesTheWindowOnlyWithADisplay) {
  RecordingWindow window;
  {
    const ScopedDisplay display(":99");
    EnableWindowCloseButton(&window, false);
    EnableWindowCloseButton(&window, true);
    EnableWindowCloseButton(nullptr, false);
  }
  EXPECT_EQ(window.calls, (std::vector<bool>{false, true}));
  {
    const ScopedDisplay display(nullptr);
    EnableWindowCloseButton(&window, false);
  }
  // Still the two calls from the first block: without a display the last one stops before the
  // window.
  EXPECT_EQ(window.calls.size(), 2u);
}

}  // namespace
