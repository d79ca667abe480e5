#ifndef SERVICES_ANALYTICS_ANALYTICS_SERVICE_FIXTURE_H_
#define SERVICES_ANALYTICS_ANALYTICS_SERVICE_FIXTURE_H_

// The services emulator on loopback, a temporary console user's home for the workflow-id
// files, the time zone UTC and a recorded log, for the back ends' tests. Test code only.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "emulator/services_emulator.h"
#include "foundation/logging/logger.h"
#include "services/analytics/analytics_test_support.h"
#include "tests/support/recording_log_target.h"
#include "tests/support/test_host.h"

namespace analytics_test {

class AnalyticsServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tarvo::LogTargetRegistry::GetInstance().AddLogTarget(&target_));
    const std::string root = host_.folder() / "services";
    file_test::MakeFolder(root);
    emulator::EmulatorOptions options;
    options.rootFolder = root;
    std::string error;
    server_ = emulator::StartServicesEmulator(options, error);
    ASSERT_TRUE(server_) << error;
  }
  void TearDown() override { tarvo::LogTargetRegistry::GetInstance().RemoveLogTarget(&target_); }

  // The Tarvo folder of the test home, where the workflow-id files live.
  std::string idFolder() const { return host_.home() + "/Library/Application Support/Zelvo/Tarvo"; }
  // Stores the bootstrapper's workflow id the senders read.
  void writeBootstrapperId(const std::string& id) {
    file_test::MakeFolder(idFolder());
    file_test::WriteFile(idFolder() + "/temp_wur_wid", id);
  }

  file_test::ScopedTestHost host_;
  ScopedTimeZone zone_{"UTC"};
  std::unique_ptr<emulator::HttpServer> server_;
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  testing_support::RecordingLogTarget target_{"AnalyticsServiceTest"};
  tarvo::Logger logger_{"AnalyticsServiceTest"};
};

}  // namespace analytics_test

#endif  // SERVICES_ANALYTICS_ANALYTICS_SERVICE_FIXTURE_H_
