#include "identity/infra/logger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "identity/infra/logging_core.h"
#include "tests/support/kor_recording_log_target.h"

namespace zelvo::kor::internal {
namespace {

using testing_support::KorRecordingLogTarget;

// The registry lives for the whole process; each test files its targets under its own list.
std::shared_ptr<KorRecordingLogTarget> AddRecorder(const std::string& list) {
  auto target = std::make_shared<KorRecordingLogTarget>(list);
  EXPECT_TRUE(LoggingCore::GetInstance()->AddLogTarget(target));
  return target;
}

TEST(KorLoggerTest, RecordsCarryTheLoggersTextsAndLevels) {
  const auto target = AddRecorder("texts");
  Logger logger("texts");
  logger.SetSessionId("session-1");
  logger.SetProduct("KOR");
  logger.SetComponent("kor-lib");
  logger.SetSubComponent("Caller");
  EXPECT_FALSE(logger.SetSubComponent(nullptr));

  logger.Trace("%s: %d", "Trace", 10);
  logger.Debug("%s: x", "Debug");
  logger.Info("%s: x", "Info");
  logger.Warn(nullptr, "%s: x", "Warn");
  logger.Error("E7", "%s: x", "Error");
  logger.Fatal("", "%s: x", "Fatal");
  logger.Log(45, nullptr, nullptr, "%s: x", "Log");

  const auto records = target->Records();
  ASSERT_EQ(7u, records.size());
  const LogLevel levels[] = {10, 20, 30, 40, 50, 60, 45};
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(levels[i], records[i].level);
    EXPECT_EQ("session-1", records[i].sessionId);
    EXPECT_EQ("KOR", records[i].product);
    EXPECT_EQ("kor-lib", records[i].component);
    EXPECT_EQ("Caller", records[i].subComponent);
  }
  EXPECT_EQ("Trace: 10", records[0].message);
  EXPECT_EQ("", records[3].errorId);
  EXPECT_EQ("E7", records[4].errorId);
}

TEST(KorLoggerTest, NullFormatReachesNoTarget) {
  const auto target = AddRecorder("null-format");
  Logger logger("null-format");
  logger.Info(nullptr);
  logger.Warn("id", nullptr);
  logger.Log(30, "", "", nullptr);
  EXPECT_TRUE(target->Records().empty());
}

TEST(KorLoggerTest, UnknownOrNullListIsIgnored) {
  const auto target = AddRecorder("known");
  Logger unknown("unknown-list");
  unknown.Info("%s", "dropped");
  Logger unnamed(nullptr);
  unnamed.Info("%s", "dropped");
  EXPECT_TRUE(target->Records().empty());
}

TEST(KorLoggerTest, TargetAddedTwiceStartsTwiceAndIsListedOnce) {
  const auto target = std::make_shared<KorRecordingLogTarget>("twice");
  const std::shared_ptr<LoggingCore> core = LoggingCore::GetInstance();
  EXPECT_TRUE(core->AddLogTarget(target));
  EXPECT_TRUE(core->AddLogTarget(target));
  EXPECT_EQ(2, target->starts());
  // A second target under the same name is appended after the first.
  const auto second = AddRecorder("twice");

  Logger("twice").Info("%s", "once");
  EXPECT_EQ(1u, target->Records().size());
  EXPECT_EQ(1u, second->Records().size());
}

TEST(KorLoggerTest, TargetWhoseStartFailsIsNotRegistered) {
  const auto failing = std::make_shared<KorRecordingLogTarget>("failing", false);
  EXPECT_FALSE(LoggingCore::GetInstance()->AddLogTarget(failing));
  EXPECT_FALSE(LoggingCore::GetInstance()->AddLogTarget(nullptr));
  Logger("failing").Info("%s", "dropped");
  EXPECT_TRUE(failing->Records().empty());
}

TEST(KorLoggerTest, IdentifiersGoToTheListUnfiltered) {
  const auto target = AddRecorder("ids");
  Logger logger("ids");
  logger.SetSessionId("s");
  logger.LogIdentifiers("codec", "device", nullptr, "extra");
  ASSERT_EQ(1u, target->Identifiers().size());
  EXPECT_EQ("s|codec|device||extra", target->Identifiers()[0]);
}

// Every record carries one of the tags set while it was written, never a torn text.
TEST(KorLoggerTest, SubComponentReplacedWhileOtherThreadsLog) {
  const auto target = AddRecorder("race");
  Logger logger("race");
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) logger.Info("%s: %d", "Write", i);
    stop = true;
  });
  const std::set<std::string> tags = {"FirstClassTag", "SecondClassTagThatIsLonger"};
  while (!stop) {
    for (const std::string& tag : tags) logger.SetSubComponent(tag.c_str());
  }
  writer.join();
  const auto records = target->Records();
  ASSERT_EQ(2000u, records.size());
  for (const auto& record : records) {
    EXPECT_TRUE(record.subComponent.empty() || tags.count(record.subComponent) == 1)
        << record.subComponent;
  }
}

}  // namespace
}  // namespace zelvo::kor::internal
