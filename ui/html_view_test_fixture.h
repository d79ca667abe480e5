#ifndef UI_HTML_VIEW_TEST_FIXTURE_H_
#define UI_HTML_VIEW_TEST_FIXTURE_H_

// A display, a main loop to wait on, a folder of bundle pages, a loopback server for web pages
// and a recorder of every callback of the views. Test code only.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/logging/log_target_registry.h"
#include "foundation/logging/logger.h"
#include "installer/log/installer_log.h"
#include "platform/settings/platform_settings.h"
#include "platform/window/main_thread.h"
#include "platform/window/parent_view.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/headless_display.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/recording_log_target.h"
#include "ui/html_view.h"
#include "ui/html_view_config.h"

namespace html_view_test {

// Every callback a view made, in order, as one text each:
// "message|name|data", "loaded|url", "error|kind|url|code", "warning|kind|main|failing|code".
class CallbackRecorder {
 public:
  void Add(std::string entry) { entries_.push_back(std::move(entry)); }
  const std::vector<std::string>& entries() const { return entries_; }
  bool Has(const std::string& entry) const {
    for (const auto& e : entries_) {
      if (e == entry) return true;
    }
    return false;
  }
  bool HasPrefix(const std::string& prefix) const {
    for (const auto& e : entries_) {
      if (e.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
  // Entries that begin with `prefix`.
  std::vector<std::string> With(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& e : entries_) {
      if (e.rfind(prefix, 0) == 0) found.push_back(e);
    }
    return found;
  }

  // Callbacks run on the main thread, so the recorder needs no lock.
  static void OnMessage(const std::string& name, const std::string& data, void* self) {
    static_cast<CallbackRecorder*>(self)->Add("message|" + name + "|" + data);
  }
  static void OnLoaded(const std::string& url, void* self) {
    static_cast<CallbackRecorder*>(self)->Add("loaded|" + url);
  }
  static void OnError(int kind, const std::string& url, int code, void* self) {
    static_cast<CallbackRecorder*>(self)->Add("error|" + std::to_string(kind) + "|" + url + "|" +
                                              std::to_string(code));
  }
  static void OnWarning(int kind, const std::string& main, const std::string& failing, int code,
                        void* self) {
    static_cast<CallbackRecorder*>(self)->Add("warning|" + std::to_string(kind) + "|" + main + "|" +
                                              failing + "|" + std::to_string(code));
  }

 private:
  std::vector<std::string> entries_;
};

class HtmlViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing_support::UseHeadlessRendering();
    ASSERT_TRUE(platform::InitMainThread()) << "needs a display: run under ./dev test";
  }

  void SetUp() override {
    // The known folders (and the developer marker among them) live in the test's folder.
    platform::PlatformSettings settings;
    settings.systemRoot = folder_.path() + "/root";
    settings.userHome = folder_.path() + "/home";
    settings.toolPaths["xdg-open"] = folder_.path() + "/opener";
    platform::SetPlatformSettingsForTesting(settings);
    ASSERT_TRUE(tarvo::LogTargetRegistry::GetInstance().AddLogTarget(&logTarget_));
    SetInstallerLogger(&logger_);
    parent_ = platform::ParentView::CreateOffscreen(800, 600);
  }
  void TearDown() override {
    SetInstallerLogger(nullptr);
    tarvo::LogTargetRegistry::GetInstance().RemoveLogTarget(&logTarget_);
    platform::ResetPlatformSettingsForTesting();
  }

  // Runs the main loop until `done`; false when it never came (a minute, for a loaded machine).
  static bool WaitFor(const std::function<bool()>& done) {
    return platform::RunMainLoopUntil(done, std::chrono::seconds(60));
  }
  // Runs the main loop until the recorder has an entry with `prefix`.
  bool WaitForEntry(const std::string& prefix) {
    return WaitFor([&] { return recorder_.HasPrefix(prefix); });
  }

  // A config whose every callback goes to the recorder.
  HTMLViewConfig RecordingConfig(const std::string& url = "") {
    HTMLViewConfig config;
    config.parentView = parent_.get();
    config.url = url;
    config.context = &recorder_;
    config.messageCallback = &CallbackRecorder::OnMessage;
    config.loadCompleteCallback = &CallbackRecorder::OnLoaded;
    config.errorCallback = &CallbackRecorder::OnError;
    config.warningCallback = &CallbackRecorder::OnWarning;
    return config;
  }

  // Writes a bundle page into the test folder; returns its file URL.
  std::string WritePage(const std::string& name, const std::string& html) {
    const std::string path = folder_.path() + "/resources/" + name;
    file_test::MakeFolder(folder_.path() + "/resources");
    std::ofstream(path) << html;
    return "file://" + path;
  }

  static testing_support::ScriptedResponse Html(const std::string& body, int status = 200) {
    return {.status = status, .headers = {{"Content-Type", "text/html"}}, .body = body};
  }

  file_test::TempFolder folder_;
  testing_support::RecordingLogTarget logTarget_{"HtmlViewTest"};
  tarvo::Logger logger_{"HtmlViewTest"};
  std::unique_ptr<platform::ParentView> parent_;
  CallbackRecorder recorder_;
  testing_support::LoopbackHttpServer server_;
};

}  // namespace html_view_test

#endif  // UI_HTML_VIEW_TEST_FIXTURE_H_
