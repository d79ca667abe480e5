#ifndef SIGNIN_KOR_CONTROLLER_TEST_FIXTURE_H_
#define SIGNIN_KOR_CONTROLLER_TEST_FIXTURE_H_

// The sign-in controller over the real identity library, the services emulator and the fake
// keychain, with its two application callbacks recorded. Test code only.

#include <gtest/gtest.h>
#include <json/json.h>

#include <dirent.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "emulator/fault_script.h"
#include "identity/core/kor_app_lib_test_fixture.h"
#include "signin/kor_controller.h"
#include "tests/support/call_journal.h"
#include "tests/support/wait_for.h"

namespace zelvo::korcontroller {

class KorControllerTest : public kor::internal::KorAppLibTest {
 protected:
  void TearDown() override {
    controller_.reset();
    KorAppLibTest::TearDown();
  }

  // A controller with recorded application callbacks, its initial profile request made and,
  // with `runWorkflows`, started.
  KorController& Start(bool runWorkflows = true) {
    controller_ = std::make_unique<KorController>(Config());
    controller_->InitializeProfileUpdates(Recorder("data"), Recorder("workflow"), 5000);
    if (runWorkflows) RunWorkflows();
    return *controller_;
  }
  void RunWorkflows() {
    controller_->InitializeWorkflows(kor::AppRuntimeConfig("en_US", "Orvane Installer", "2.1"));
  }

  // Notes "<name>:<request id>" in calls_.
  RequestCallback Recorder(const std::string& name) {
    return [this, name](RequestId id) { calls_.add(name + ":" + std::to_string(id)); };
  }
  bool WaitForCall(const std::string& call) {
    return testing_support::WaitFor([&] { return calls_.contains(call); });
  }

  // The next requests to `path` all get `fault`.
  void FaultAlways(const std::string& path, emulator::Fault fault) {
    emulator_->server().faults().AddAlways(path, std::move(fault));
  }
  // A signed-in session: the stored principal and its device token in the session store.
  std::string SignedInSession() {
    const std::string deviceToken = StoreIssuedPrincipal();
    Session().SetDeviceToken(deviceToken);
    Session().SetDeviceTokenIdentifier(Identifier());
    return deviceToken;
  }

  static Json::Value ParseJson(const std::string& text) {
    Json::Value value;
    Json::Reader().parse(text, value);
    return value;
  }
  // Threads of this process whose kernel name starts with `prefix` (at most 15 characters).
  static int ThreadsNamed(const std::string& prefix) {
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    while (const dirent* entry = readdir(tasks)) {
      std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
      std::string name;
      if (std::getline(comm, name) && name.rfind(prefix, 0) == 0) ++count;
    }
    closedir(tasks);
    return count;
  }

  fakes::CallJournal calls_;
  std::unique_ptr<KorController> controller_;
};

}  // namespace zelvo::korcontroller

#endif  // SIGNIN_KOR_CONTROLLER_TEST_FIXTURE_H_
