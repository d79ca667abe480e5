/*
 * Runs the browser check and the launch against real child processes. Small shell scripts take the
 * place of the "open" tool and the default-browser opener and leave their arguments in files,
 * while PATH is cut down to a folder that a test fills with browsers. A launch is judged by three
 * things: what "open" was given, what the default opener was given, and which analytics events
 * reached the neighbours' journal.
 */
#include "signin/web_sso_browser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "installer/app/application_context.h"
#include "installer/workflow/neighbours/analytics_events.h"
#include "platform/settings/platform_settings.h"
#include "tests/support/fake_context.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_host.h"
#include "tests/support/wait_for.h"

namespace {

using file_test::ReadFile;
using file_test::WriteFile;

// A tool that records its arguments, NUL after each, to "<tool>.out" and exits with the status
// written in "<tool>.status" (0 without one). The search path holds only the test's browsers.
constexpr char kRecordingTool[] =
    "#!/bin/sh\n"
    "printf '%s\\0' \"$@\" > \"$0.tmp\"\n"
    "/bin/mv \"$0.tmp\" \"$0.out\"\n"
    "[ -e \"$0.status\" ] && exit \"$(/bin/cat \"$0.status\")\"\n"
    "exit 0\n";

class WebSSOBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_test::MakeFolder(bin_);
    // Both tools are the same script; each writes beside its own path, so their records stay
    // apart.
    for (const std::string& tool : {open_, xdgOpen_}) {
      WriteFile(tool, kRecordingTool);
      // The scripts are started as programs and need the execute bit.
      chmod(tool.c_str(), 0755);
    }
    // A copy of the current settings with only the two tool paths changed.
    platform::PlatformSettings settings = platform::GetPlatformSettings();
    settings.toolPaths["open"] = open_;
    settings.toolPaths["xdg-open"] = xdgOpen_;
    platform::SetPlatformSettingsForTesting(settings);
    const std::string bundle = host_.folder() / "Install.app";
    file_test::MakeFolder(bundle + "/Contents/Resources");
    ApplicationContext::setComponents(neighbours_.components(bundle));
    ApplicationContext::getInstance();
  }
  void TearDown() override {
    // The context goes first, because its components come from neighbours_, which dies with the
    // fixture.
    ApplicationContext::destroyInstance();
    ApplicationContext::setComponents({});
  }

  // Puts an executable of that name into bin_, the one folder on PATH. "google-chrome", for
  // example, makes the key "chrome" count as installed.
  void InstallBrowser(const std::string& program) {
    WriteFile(bin_ + "/" + program, "#!/bin/sh\n");
    chmod((bin_ + "/" + program).c_str(), 0755);
  }
  // The arguments `tool` was run with; empty when it did not run.
  static std::vector<std::string> Arguments(const std::string& tool) {
    std::vector<std::string> arguments;
    // No file means the tool did not run. A run without arguments looks different: printf still
    // writes one NUL, which reads back as a single empty argument.
    if (access((tool + ".out").c_str(), F_OK) != 0) return arguments;
    std::istringstream in(ReadFile(tool + ".out"));
    // Splitting at NUL keeps spaces, quotes and line breaks inside an argument. The last NUL ends
    // an argument and adds no empty one, so two arguments give two entries.
    for (std::string argument; std::getline(in, argument, '\0');) arguments.push_back(argument);
    return arguments;
  }
  // What the detached default-browser opener was given.
  std::vector<std::string> DefaultBrowserArguments() const {
    // The opener is not waited for by the code under test, so its record may come late. The script
    // writes to ".tmp" and renames it, so once ".out" exists it is complete and can be read at
    // once.
    EXPECT_TRUE(testing_support::WaitFor(
        [this] { return access((xdgOpen_ + ".out").c_str(), F_OK) == 0; }));
    return Arguments(xdgOpen_);
  }
  // Keeps the entries of the two analytics wrappers in the order they were made and drops whatever
  // else the fakes journalled.
  std::vector<std::string> Events() const {
    std::vector<std::string> events;
    for (const std::string& entry : neighbours_.journal.entries()) {
      if (entry.starts_with("ETS::") || entry.starts_with("Ingest::")) events.push_back(entry);
    }
    return events;
  }
  static std::vector<std::string> ExpectedEvents(const std::string& name, const std::string& value,
                                                 const std::string& key) {
    // The pair in the order SendEvents() sends it, spelled as the fakes journal it. Comparing the
    // full list also catches a missing, repeated or additional event.
    return {"ETS::sendServiceEventWithParams(" + name + "|{webSSOBrowser=" + key + ";})",
            "Ingest::sendEvent(" + name + "|Elevation+SSO+PII|render|system-browser|" + value +
                "|{ovi.browser=" + key + ";})"};
  }

  // The order of these members matters: the paths are built from host_'s folder and path_ from
  // bin_, and members are initialised in the order they are declared.
  file_test::ScopedTestHost host_;
  const std::string bin_ = host_.folder() / "bin";
  const std::string open_ = host_.folder() / "open";
  const std::string xdgOpen_ = host_.folder() / "xdg-open";
  testing_support::ScopedEnvironment path_{"PATH", bin_.c_str()};
  fakes::FakeNeighbours neighbours_;
};

TEST_F(WebSSOBrowserTest, TheConfiguredBrowserMustBeKnownAndInstalled) {
  InstallBrowser("google-chrome");
  // A program of this name does not make Safari count as installed: its case below still expects
  // "browser-not-installed".
  InstallBrowser("safari");
  const std::pair<std::string, std::string> cases[] = {
      {"Chrome", ""},
      {"chrome", ""},
      {"firefox", "browser-not-installed"},
      {"safari", "browser-not-installed"},
      {"netscape", "browser-not-supported"},
      {"", "browser-not-supported"},
  };
  for (const auto& [configured, reason] : cases) {
    signin::WebSSOBrowser browser([&configured] { return configured; });
    // A marker that shows `reason` is left alone when the browser is found.
    std::string given = "as before";
    EXPECT_EQ(reason.empty(), browser.isBrowserInstalled(given)) << configured;
    EXPECT_EQ(reason.empty() ? "as before" : reason, given) << configured;
  }
}

// Creating the object reads nothing, and the three different calls after it share a single
// reading. The configured spelling is kept beside the lower-cased one.
TEST_F(WebSSOBrowserTest, TheConfigurationIsReadOnFirstUseOnly) {
  int reads = 0;
  signin::WebSSOBrowser browser([&reads] {
    ++reads;
    return "FireFox";
  });
  EXPECT_EQ(0, reads);
  EXPECT_EQ("FireFox", browser.browser());
  EXPECT_EQ("firefox", browser.browserLowerCase());
  std::string reason;
  browser.isBrowserInstalled(reason);
  EXPECT_EQ(1, reads);
}

TEST_F(WebSSOBrowserTest, LaunchCommandsOfTheKnownKeys) {
  std::vector<std::string> command = {"unchanged"};
  // The capital letter makes this an unknown key, and the refused call must leave the earlier
  // contents of `command` in place.
  EXPECT_FALSE(signin::getBrowserLaunchCommand("Chrome", "https://a.test/", command));
  EXPECT_EQ(std::vector<std::string>{"unchanged"}, command);
  const std::pair<const char*, const char*> keys[] = {{"chrome", "Google Chrome"},
                                                      {"firefox", "Firefox"},
                                                      {"safari", "Safari"},
                                                      {"opera", "Opera"},
                                                      {"seamonkey", "Seamonkey"}};
  for (const auto& [key, application] : keys) {
    ASSERT_TRUE(signin::getBrowserLaunchCommand(key, "https://a.test/", command)) << key;
    EXPECT_EQ((std::vector<std::string>{"-a", application, "--", "https://a.test/"}), command);
  }
}

TEST_F(WebSSOBrowserTest, AKnownBrowserOpensTheAddressAsOneArgument) {
  // A shell would split or interpret the space, the ampersand and the quotes. The address arriving
  // whole shows that it is passed on as one argument.
  const std::string url = "https://sso.test/external?session=a b&note=\"quoted\" 'x'";
  EXPECT_TRUE(signin::openUrlInExternalBrowser("firefox", url));
  EXPECT_EQ((std::vector<std::string>{"-a", "Firefox", "--", url}), Arguments(open_));
  EXPECT_EQ(ExpectedEvents(analytics_events::kWebSSOOpenBrowserSuccess, "browser", "firefox"),
            Events());
  EXPECT_TRUE(Arguments(xdgOpen_).empty());
}

TEST_F(WebSSOBrowserTest, AFailingOpenFallsBackToTheDefaultBrowser) {
  // The tool runs, records its arguments and then exits with 1, so here the exit status alone
  // causes the fallback.
  WriteFile(open_ + ".status", "1");
  const std::string url = "https://sso.test/external?session=s";
  EXPECT_TRUE(signin::openUrlInExternalBrowser("seamonkey", url));
  EXPECT_EQ((std::vector<std::string>{"-a", "Seamonkey", "--", url}), Arguments(open_));
  EXPECT_EQ(
      ExpectedEvents(analytics_events::kWebSSOOpenBrowserFallback, "system-browser", "seamonkey"),
      Events());
  // The default opener gets the bare address, without the "-a", application name and "--" that
  // "open" takes.
  EXPECT_EQ(std::vector<std::string>{url}, DefaultBrowserArguments());
}

TEST_F(WebSSOBrowserTest, AnOpenToolThatCannotRunFallsBackToo) {
  // The settings still name the file, so it is the launch that fails and not the lookup of the
  // tool path.
  unlink(open_.c_str());
  EXPECT_TRUE(signin::openUrlInExternalBrowser("opera", "https://sso.test/x"));
  EXPECT_EQ(ExpectedEvents(analytics_events::kWebSSOOpenBrowserFallback, "system-browser", "opera"),
            Events());
  EXPECT_EQ(std::vector<std::string>{"https://sso.test/x"}, DefaultBrowserArguments());
}

TEST_F(WebSSOBrowserTest, AnUnknownKeyOpensTheDefaultBrowser) {
  // "Chrome" passes the installed check, which lower-cases it, but not the launch.
  InstallBrowser("google-chrome");
  signin::WebSSOBrowser browser([] { return "Chrome"; });
  std::string reason;
  ASSERT_TRUE(browser.isBrowserInstalled(reason));
  // Hands over the name as configured, not lower-cased, so no launch command is built and "open"
  // is never started. The events carry that same spelling.
  EXPECT_TRUE(browser.openUrlInExternalBrowser(browser.browser(), "https://sso.test/x"));
  EXPECT_TRUE(Arguments(open_).empty());
  EXPECT_EQ(ExpectedEvents(analytics_events::kWebSSOOpenBrowserUnidentified,
                           "default-system-browser", "Chrome"),
            Events());
  EXPECT_EQ(std::vector<std::string>{"https://sso.test/x"}, DefaultBrowserArguments());
}

TEST_F(WebSSOBrowserTest, AddressesThatAreNotWebAddressesReachNoProgram) {
  // Two of these have a scheme other than http or https, and two look like command-line options.
  for (const char* url : {"file:///etc/passwd", "-x", "--new-window", "javascript:alert(1)"}) {
    // Drops the events of the address before, so that Events() holds only the pair of this one.
    neighbours_.journal.clear();
    // The key is a known one, so what stops "open" is the address check. The status stays -1 and
    // the fallback events follow, yet the result is still true.
    EXPECT_TRUE(signin::openUrlInExternalBrowser("firefox", url));
    EXPECT_TRUE(Arguments(open_).empty()) << url;
    EXPECT_EQ(
        ExpectedEvents(analytics_events::kWebSSOOpenBrowserFallback, "system-browser", "firefox"),
        Events());
  }
  // The default browser refuses them before anything starts.
  EXPECT_TRUE(Arguments(xdgOpen_).empty());
}

}  // namespace
