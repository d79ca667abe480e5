/*
 * Lets a test run page commands through the shared mediator base and look at the effects from
 * three sides. Calls on the host land in the journal, messages for the page collect in the
 * mediator, and log output goes to the recording target. SetUp connects the logging and TearDown
 * takes it apart in reverse order.
 */
#ifndef UI_VIEW_MEDIATOR_TEST_SUPPORT_H_
#define UI_VIEW_MEDIATOR_TEST_SUPPORT_H_

// A view mediator that keeps what it would send to its page, over a recording host, with the
// installer log recorded. Test code only.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/logging/log_target_registry.h"
#include "foundation/logging/logger.h"
#include "installer/log/installer_log.h"
#include "tests/support/fake_view_mediator_host.h"
#include "tests/support/recording_log_target.h"
#include "ui/view_mediator_base.h"

namespace ui_test {

struct PageMessage {
  std::string name;
  std::string data;
};

class RecordingViewMediator : public ViewMediatorBase {
 public:
  using ViewMediatorBase::ViewMediatorBase;

  void sendMessageToView(const std::string& name, const std::string& data) override {
    std::lock_guard lock(mutex_);
    messages_.push_back({name, data});
  }
  void processMessageFromView(const std::string& name, const std::string& data) override {
    dispatchViewMessage(name, data);
  }
  // Knows a single key; any other gives an empty text, just as a missing translation does in
  // ViewMediatorUI.
  std::string getLocalizedString(const std::string& key) override {
    return key == "ovi.common.continue" ? "Continue" : "";
  }

  // Returns a copy made under the lock, so a test can walk through it while another thread is
  // still sending.
  std::vector<PageMessage> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<PageMessage> messages_;
};

class ViewMediatorTest : public ::testing::Test {
 protected:
  ViewMediatorTest() {
    auto host = std::make_unique<fakes::FakeViewMediatorHost>(journal_);
    host_ = host.get();
    view_ = std::make_unique<RecordingViewMediator>(std::move(host));
  }

  void SetUp() override {
    ASSERT_TRUE(tarvo::LogTargetRegistry::GetInstance().AddLogTarget(&log_));
    SetInstallerLogger(&logger_);
  }
  void TearDown() override {
    // The logger is withdrawn before its target, and both before the fixture's members are
    // destroyed; otherwise the installer log would keep pointers to dead objects.
    SetInstallerLogger(nullptr);
    tarvo::LogTargetRegistry::GetInstance().RemoveLogTarget(&log_);
  }

  // Runs one page command and gives what the host and its services saw.
  std::vector<std::string> Dispatch(const std::string& name, const std::string& data = "") {
    // Clearing first limits the result to this one command. The mediator's recorded messages are
    // not cleared and add up across calls.
    journal_.clear();
    view_->dispatchViewMessage(name, data);
    return journal_.entries();
  }

  fakes::FakeViewMediatorHost& host() { return *host_; }

  fakes::CallJournal journal_;
  testing_support::RecordingLogTarget log_{"ViewMediatorTest"};
  tarvo::Logger logger_{"ViewMediatorTest"};
  fakes::FakeViewMediatorHost* host_ = nullptr;
  // Declared last and so destroyed first, while the journal used by its host still exists.
  std::unique_ptr<RecordingViewMediator> view_;
};

}  // namespace ui_test

#endif  // UI_VIEW_MEDIATOR_TEST_SUPPORT_H_
