/*
 * Lets tests run a real MessageGateway against a host they control. A test sets the fake's public
 * fields, passes it to the gateway and then compares the recorded lines with the expected ones;
 * the plain queries answer from those fields and leave no line. Recording and reading share one
 * mutex, and a condition variable wakes a test that waits for a line. The process helpers let a
 * forked child give up root and report its id over the channel.
 */
#ifndef INSTALLER_IPC_MESSAGE_GATEWAY_TEST_SUPPORT_H_
#define INSTALLER_IPC_MESSAGE_GATEWAY_TEST_SUPPORT_H_

// A gateway host that records every call as one line, short pauses, and the helpers of the
// tests that run a UI process as another user. Test code only.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/threads/testdata/forked_child.h"
#include "installer/ipc/message_gateway.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/wait_for.h"

namespace gateway_test {

inline MessageGatewayTiming FastTiming() {
  using namespace std::chrono_literals;
  // Pauses not set below keep their default values.
  MessageGatewayTiming timing;
  timing.pollInterval = 1ms;
  timing.sendWaitPause = 1ms;
  // An opening asked to wait a minute for its peer (120 tries) waits 12 s.
  timing.bridge.openRetryPause = 100ms;
  timing.bridge.writeRetryPause = 2ms;
  timing.bridge.headerPause = 1ms;
  timing.bridge.bodyPause = 100us;
  return timing;
}

// Polls until `done` holds, for up to a minute.
template <typename Condition>
bool Eventually(Condition done) {
  return testing_support::WaitFor(done);
}

// Sends this process's id to the other side, digit by digit.
inline void SendPid(testing_support::ForkedChild& channel) {
  // The newline marks the end of the number, since the receiver cannot know how many digits will
  // come.
  for (const char digit : std::to_string(getpid()) + "\n") channel.Send(digit);
}

inline pid_t ReceivePid(testing_support::ForkedChild& channel) {
  std::string digits;
  // Stops at the newline or at a zero character; "42" and a newline give 42, and no digits at all
  // give -1. Anything but a number makes std::stoi throw.
  for (char c = channel.Receive(); c != '\n' && c != 0; c = channel.Receive()) digits += c;
  return digits.empty() ? -1 : static_cast<pid_t>(std::stoi(digits));
}

inline bool DropToOtherUser() {
  // The group goes first: once setuid has given up root, the process may no longer change its
  // group. Root cannot be regained afterwards, so this belongs in a forked child.
  return setgid(file_test::kOtherGid) == 0 && setuid(file_test::kOtherUid) == 0;
}

}  // namespace gateway_test

class FakeGatewayHost : public MessageGatewayHost {
 public:
  // Unlike shuttingDown, these flags are plain, so set them before the gateway starts.
  bool admin = false;
  bool child = false;
  bool mqt = false;
  // Atomic because a test sets it while the gateway is running.
  std::atomic<bool> shuttingDown{false};
  std::optional<GatewayInvoker> invoker;
  // The relaunch; refused when unset.
  std::function<bool(const std::string& bridgeName)> elevate;
  GatewayInitData initData;
  GatewayProxyData proxy;

  bool isAdmin() const override { return admin; }
  bool isChildProcess() const override { return child; }
  bool isMQTMode() const override { return mqt; }
  bool isShuttingDown() const override { return shuttingDown; }
  std::optional<GatewayInvoker> elevationInvoker() const override { return invoker; }

  void reportEvent(GatewayEvent event) override {
    record("event " + std::to_string(static_cast<int>(event)));
  }
  bool elevateAndLaunchProcess(const std::string& bridgeName) override {
    record("elevate");
    // The call is already recorded, so a refused relaunch shows up too. An empty std::function
    // would throw when called, hence the test before it.
    return elevate && elevate(bridgeName);
  }
  bool blessHelperTool() override {
    record("bless");
    return true;
  }
  GatewayInitData collectInitData() override { return initData; }
  void applyInitData(const GatewayInitData& data) override {
    // Four fields stand for the whole struct, as in "init S1|helper|CTX|true"; tests compare this
    // text exactly, so its format must not change alone.
    record("init " + data.sessionId + "|" + data.installHelperPipeName + "|" + data.contextGUID +
           "|" + data.contextInit);
  }
  GatewayProxyData proxyData() const override { return proxy; }
  void applyProxyData(const GatewayProxyData& data) override {
    record("proxy " + data.username + "|" + data.password + "|" + (data.remember ? "1" : "0"));
  }
  void setSelfUpdateVersion(const std::string& version) override { record("version " + version); }
  void processMessageFromView(const std::string& name, const std::string& data) override {
    record("fromView " + name + "|" + data);
  }
  void sendMessageToView(const std::string& name, const std::string& data) override {
    record("toView " + name + "|" + data);
  }
  void syncStateFromPeer(const std::string& text) override { record("state " + text); }
  void syncProgressFromPeer(const std::string& text) override { record("progress " + text); }

  std::vector<std::string> calls() const {
    // Returns a copy made under the lock, so the caller can examine it while further calls are
    // being recorded.
    const std::lock_guard<std::mutex> guard(mutex_);
    return calls_;
  }
  // Waits up to a minute for a call that begins with `prefix`.
  bool waitForCall(const std::string& prefix) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested before the first wait, so a call recorded earlier counts at once.
    // The prefix "version" matches "version 7.1"; running out of time gives false.
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] {
      for (const std::string& call : calls_) {
        if (call.rfind(prefix, 0) == 0) return true;
      }
      return false;
    });
  }

 private:
  void record(const std::string& call) {
    {
      // The inner block releases the mutex before the notification, so a woken waiter need not
      // block on it again.
      const std::lock_guard<std::mutex> guard(mutex_);
      calls_.push_back(call);
    }
    changed_.notify_all();
  }

  // Mutable so that the const calls() can lock it.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
};

#endif  // INSTALLER_IPC_MESSAGE_GATEWAY_TEST_SUPPORT_H_
