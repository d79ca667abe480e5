/*
 * Checks level names, the fields a Logger fills in, the results of adding and removing targets,
 * and that names stay with their record when threads share a logger. Loggers and targets meet only
 * through a list name in the process-wide registry, and a RecordingLogTarget keeps what arrives
 * for the checks. The registry holds plain pointers and outlives each test, so a registered target
 * has to be removed before it goes out of scope.
 */
#include "foundation/logging/logger.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/recording_log_target.h"

namespace {

using testing_support::RecordingLogTarget;

// GoogleTest builds a new fixture for each test, so every test starts with its own target,
// registered under "LoggerTest". Loggers must use that name to reach it.
class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(registry().AddLogTarget(&target_)); }
  // Runs before target_ is destroyed, so the registry is not left with a dangling pointer.
  void TearDown() override { registry().RemoveLogTarget(&target_); }
  static tarvo::LogTargetRegistry& registry() { return tarvo::LogTargetRegistry::GetInstance(); }

  RecordingLogTarget target_{"LoggerTest"};
};

// Only exact values have a name: 25 lies between DEBUG and INFO but gives "ALL", as do 0 and -1.
TEST(LogLevelNameTest, NamesEveryLevelAndAllForOthers) {
  const std::vector<std::pair<int, std::string>> cases = {
      {10, "TRACE"}, {20, "DEBUG"}, {30, "INFO"}, {40, "WARN"}, {50, "ERROR"},
      {60, "FATAL"}, {70, "NONE"},  {25, "ALL"},  {0, "ALL"},   {-1, "ALL"}};
  for (const auto& [level, name] : cases) EXPECT_EQ(name, tarvo::LogLevelName(level)) << level;
}

// The six calls below become records 0 to 5 in call order, which the index checks rely on.
TEST_F(LoggerTest, OperationsFillLevelAndNameFields) {
  tarvo::Logger logger("LoggerTest", "P", "Setup", "NEVB", "Comp");
  logger.Trace("t%d", 1);
  logger.Warn(nullptr, "w");
  logger.Error("tag", "e");
  logger.Log(25, nullptr, "sub", "l%s", "x");
  logger.InfoFor("Other", "i");
  logger.FatalFor("Other", "tag2", "f");

  auto records = target_.Records();
  // Fatal on a mismatch, because the lines below index up to records[5].
  ASSERT_EQ(6u, records.size());
  EXPECT_EQ(10, records[0].level);
  EXPECT_EQ("t1", records[0].message);
  EXPECT_EQ("P", records[0].prefix);
  EXPECT_EQ("Setup", records[0].role);
  EXPECT_EQ("NEVB", records[0].module);
  EXPECT_EQ("Comp", records[0].component);
  EXPECT_EQ("", records[1].tag);  // a null tag becomes an empty field
  EXPECT_EQ(40, records[1].level);
  EXPECT_EQ("tag", records[2].tag);
  EXPECT_EQ(25, records[3].level);
  EXPECT_EQ("sub", records[3].subTag);
  EXPECT_EQ("lx", records[3].message);
  EXPECT_EQ("Other", records[4].component);
  EXPECT_EQ(30, records[4].level);
  EXPECT_EQ("tag2", records[5].tag);
  EXPECT_EQ(60, records[5].level);

  // The component forms leave the stored component unchanged.
  logger.Info("after");
  // `records` is a copy taken earlier, so the target is asked again for the newest record.
  EXPECT_EQ("Comp", target_.Records().back().component);
}

TEST_F(LoggerTest, NullArgumentsLogNothing) {
  tarvo::Logger logger("LoggerTest");
  logger.Warn("tag", nullptr);
  logger.Info(nullptr);
  // Unlike plain Warn, where a null tag becomes empty, the component forms drop the record if any
  // text argument is null.
  logger.WarnFor(nullptr, "tag", "x");
  logger.ErrorFor("c", nullptr, "x");
  logger.TraceFor("c", nullptr);
  EXPECT_TRUE(target_.Records().empty());
  EXPECT_FALSE(logger.SetModuleName(nullptr));
  EXPECT_FALSE(logger.SetComponentName(nullptr));
  EXPECT_TRUE(logger.SetModuleName("M"));
  logger.Info("x");
  EXPECT_EQ("M", target_.Records().back().module);
}

TEST_F(LoggerTest, LogToWritesWithEmptyTagAndSubTagOrNothingWithoutLogger) {
  tarvo::LogTo(nullptr, tarvo::kLogLevelError, "Utility", "dropped %d", 1);
  EXPECT_TRUE(target_.Records().empty());

  tarvo::Logger logger("LoggerTest", "", "Setup", "NEVB", "Comp");
  tarvo::LogTo(&logger, tarvo::kLogLevelWarn, "Utility", "kept %d", 2);
  const auto records = target_.Records();
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(tarvo::kLogLevelWarn, records[0].level);
  EXPECT_EQ("", records[0].tag);
  EXPECT_EQ("Utility", records[0].subTag);
  EXPECT_EQ("Comp", records[0].component);
  EXPECT_EQ("kept 2", records[0].message);
}

// The fixture's target is registered under another name and must stay empty, which shows that a
// record for an unknown list is not sent elsewhere.
TEST_F(LoggerTest, DispatchToUnknownListDoesNothing) {
  tarvo::Logger logger("NobodyRegisteredThis");
  logger.Info("lost");
  EXPECT_TRUE(target_.Records().empty());
}

// AddLogTarget calls Start before it looks for a duplicate, hence two starts. The duplicate is
// then found, so there is one list entry, one user and one delivery per record.
TEST(LogTargetRegistryTest, AddTwiceStartsTwiceCountsOnce) {
  auto& registry = tarvo::LogTargetRegistry::GetInstance();
  RecordingLogTarget target("RegistryTwice");
  ASSERT_TRUE(registry.AddLogTarget(&target));
  ASSERT_TRUE(registry.AddLogTarget(&target));
  EXPECT_EQ(2, target.starts());
  EXPECT_EQ(1, target.GetUserCount());

  tarvo::Logger logger("RegistryTwice");
  logger.Info("once");
  EXPECT_EQ(1u, target.Records().size());

  // One removal undoes both adds: the user count goes from 1 to 0, and that makes the registry
  // call Stop.
  EXPECT_TRUE(registry.RemoveLogTarget(&target));
  EXPECT_EQ(1, target.stops());
  logger.Info("gone");
  EXPECT_EQ(1u, target.Records().size());
}

TEST(LogTargetRegistryTest, RemoveResults) {
  auto& registry = tarvo::LogTargetRegistry::GetInstance();
  EXPECT_FALSE(registry.AddLogTarget(nullptr));
  EXPECT_FALSE(registry.RemoveLogTarget(nullptr));

  RecordingLogTarget neverAdded("NoSuchList");
  // With no list under that name there is nothing to remove, and this counts as success.
  EXPECT_TRUE(registry.RemoveLogTarget(&neverAdded));

  RecordingLogTarget first("SharedList");
  RecordingLogTarget second("SharedList");
  ASSERT_TRUE(registry.AddLogTarget(&first));
  // Needs `first` to be registered: without it the list would not exist and the result would be
  // true.
  EXPECT_FALSE(registry.RemoveLogTarget(&second));  // list exists, target not in it
  EXPECT_TRUE(registry.RemoveLogTarget(&first));

  // A failed Start returns before AddUser and before the target is listed, so the count stays 0
  // and no removal is needed.
  RecordingLogTarget failing("FailingStart", /*startResult=*/false);
  EXPECT_FALSE(registry.AddLogTarget(&failing));
  EXPECT_EQ(0, failing.GetUserCount());
}

// Both targets count one record for "both". After `a` is removed, only the count of `b` rises, to
// 2.
TEST(LogTargetRegistryTest, TargetsReceiveInRegistrationOrder) {
  auto& registry = tarvo::LogTargetRegistry::GetInstance();
  RecordingLogTarget a("Ordered");
  RecordingLogTarget b("Ordered");
  ASSERT_TRUE(registry.AddLogTarget(&a));
  ASSERT_TRUE(registry.AddLogTarget(&b));
  tarvo::Logger("Ordered").Info("both");
  EXPECT_EQ(1u, a.Records().size());
  EXPECT_EQ(1u, b.Records().size());
  registry.RemoveLogTarget(&a);
  tarvo::Logger("Ordered").Info("only b");
  EXPECT_EQ(1u, a.Records().size());
  EXPECT_EQ(2u, b.Records().size());
  registry.RemoveLogTarget(&b);
}

// Threads that each log with their own module and component through one logger must see
// their own names on their own records; registry changes run alongside.
TEST_F(LoggerTest, PerCallNamesStayWithTheirRecordAcrossThreads) {
  tarvo::Logger logger("LoggerTest");
  auto logAs = [&logger](const char* module, const char* component, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    logger.LogVAs(module, component, tarvo::kLogLevelInfo, "", "", fmt, args);
    va_end(args);
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value because the loop changes it while the thread runs. The rest is
    // captured by reference and lives until the joins below.
    threads.emplace_back([&, t] {
      const std::string module = "M" + std::to_string(t);
      const std::string component = "C" + std::to_string(t);
      // The message is the thread's own number, so thread 2 writes "2" with module "M2" and
      // component "C2".
      for (int i = 0; i < 200; ++i) logAs(module.c_str(), component.c_str(), "%d", t);
    });
  }
  // Adds and removes a second target on the same list, so exclusive locking of the registry mixes
  // with the dispatches. Records that `churn` receives are not counted.
  threads.emplace_back([] {
    for (int i = 0; i < 200; ++i) {
      RecordingLogTarget churn("LoggerTest");
      tarvo::LogTargetRegistry::GetInstance().AddLogTarget(&churn);
      tarvo::LogTargetRegistry::GetInstance().RemoveLogTarget(&churn);
    }
  });
  for (auto& thread : threads) thread.join();

  auto records = target_.Records();
  // Four threads with 200 records each; target_ stays registered throughout, so none may be
  // missing.
  ASSERT_EQ(800u, records.size());
  for (const auto& record : records) {
    // The expected names are rebuilt from the message, so a name taken from another thread shows
    // up as a mismatch.
    EXPECT_EQ("M" + record.message, record.module);
    EXPECT_EQ("C" + record.message, record.component);
  }
}

}  // namespace
