/*
 * Checks the time texts, the masking of elements and the finished line against literal expected
 * strings. The fixture pins the time zone before each test, since the expected times are local
 * ones. The token cases run GuardLogMessage and then BuildLogLine, in the order BuildLogLine
 * relies on, so they cover the level and the message together. The masking table calls
 * MaskSecretElements directly.
 */
#include "foundation/logging/log_line.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "foundation/logging/log_test_support.h"

namespace {

class LogLineTest : public ::testing::Test {
 protected:
  // Runs before each test, so the zone one test switches to does not carry over into the next.
  // tzset makes the C library read the changed TZ.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

TEST_F(LogLineTest, TimeTextsAreBuiltFromTheLocalTime) {
  EXPECT_EQ("12/14/26 23:50:22:007", tarvo::FormatLogTime({log_test::kSomeTime, 7999}));
  EXPECT_EQ("01/02/03 04:05:06:999", tarvo::FormatLogTime({1041480306, 999999}));
  EXPECT_EQ("2026-12-14 23-50-22", tarvo::FormatRotationStamp(log_test::kSomeTime));
  EXPECT_EQ("2026-12-14", tarvo::FormatLogDate(log_test::kSomeTime));

  // Through a cache: a new second is converted again, the milliseconds always are fresh.
  tarvo::LogTimeCache cache;
  // The text needs its full length beforehand, because FillLogTime writes over existing characters
  // and never grows the string.
  std::string text(tarvo::kLogTimeLength, ' ');
  // The second entry has the same second and takes its first 18 characters from the cache; the
  // third is 61 seconds later, so 23:50:22 becomes 23:51:23.
  for (const auto& [time, expected] :
       {std::pair<tarvo::LogTime, const char*>{{log_test::kSomeTime, 7999}, "12/14/26 23:50:22:007"},
        {{log_test::kSomeTime, 123000}, "12/14/26 23:50:22:123"},
        {{log_test::kSomeTime + 61, 0}, "12/14/26 23:51:23:000"}}) {
    tarvo::FillLogTime(time, text.data(), &cache);
    EXPECT_EQ(expected, text);
  }

  // The sign in a POSIX TZ counts westward, so "JST-9" is nine hours ahead of UTC and 23:50:22
  // becomes 08:50:22 on the next day. The cache is not used from here on: it is keyed by the
  // second alone and would not notice a new zone.
  setenv("TZ", "JST-9", 1);
  tzset();
  EXPECT_EQ("12/15/26 08:50:22:000", tarvo::FormatLogTime({log_test::kSomeTime, 0}));
  EXPECT_EQ("2026-12-15", tarvo::FormatLogDate(log_test::kSomeTime));
}

TEST_F(LogLineTest, MaskingTable) {
  struct Case {
    const char* message;
    const char* masked;
  };
  // Besides the keys, the rows cover several values in one message, tags in the wrong order and an
  // open tag inside a value, which is masked as part of it. "passwd" is not a key and stays.
  const Case cases[] = {
      {"<proxyuser>bob</proxyuser><password></password>",
       "<proxyuser>****</proxyuser><password></password>"},
      {"a <password>x</password> b <password>yy</password> c",
       "a <password>****</password> b <password>****</password> c"},
      {"<Password>Secret</PASSWORD>", "<Password>****</PASSWORD>"},
      {"<PROXY-USER>Me</Proxy-User>", "<PROXY-USER>****</Proxy-User>"},
      {"<proxyusername>a</proxyusername>", "<proxyusername>****</proxyusername>"},
      {"<username>a</username>", "<username>****</username>"},
      {"<user>a</user>", "<user>****</user>"},
      {"<proxy-password>a</proxy-password>", "<proxy-password>****</proxy-password>"},
      {"<proxypassword>a</proxypassword>", "<proxypassword>****</proxypassword>"},
      {"<proxypass>a</proxypass>", "<proxypass>****</proxypass>"},
      {"<password>never closed", "<password>never closed"},
      {"</password>x<password>", "</password>x<password>"},
      {"<password>a<password>b</password>", "<password>****</password>"},
      {"<passwd>a</passwd>", "<passwd>a</passwd>"},
      {"<user>é ü</user> tail", "<user>****</user> tail"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string message = c.message;
    tarvo::MaskSecretElements(message);
    EXPECT_EQ(c.masked, message) << c.message;
  }
}

TEST_F(LogLineTest, TokensReplaceTheMessageAtWarn) {
  struct Case {
    const char* message;
    tarvo::LogLevel level;
    const char* expected;  // the line after the user field
    const char* levelName;
  };
  // The rows without a token have only one "eyJ" or have the two marks in the wrong order. The
  // password row shows that a single "eyJ" still goes through masking.
  const Case cases[] = {
      {"Bearer eyJhbGciOi.eyJzdWIiOi.sig sent", 30, tarvo::kTokenSkippedMessage, "WARN"},
      {"token=eyJ0eXAi.eyJpc3Mi", 50, tarvo::kTokenSkippedMessage, "WARN"},
      {"only eyJhbGciOi here", 30, "only eyJhbGciOi here", "INFO"},
      {".eyJ before eyJ", 30, ".eyJ before eyJ", "INFO"},
      {"<password>eyJ</password>", 30, "<password>****</password>", "INFO"},
  };
  const tarvo::LogNames names{"", "Setup", "NEVB", "WorkflowManager", "", "NEVB"};
  for (const Case& c : cases) {
    tarvo::LogLevel level = c.level;
    std::string message = c.message;
    tarvo::GuardLogMessage(level, message);
    const std::string line = tarvo::BuildLogLine("T", level, names, message, {" | ", "7", 501});
    EXPECT_EQ(std::string("T | [") + c.levelName + "] |  | Setup | NEVB | WorkflowManager |  | NEVB | 7 | 501 | " +
                  c.expected,
              line)
        << c.message;
  }
}

TEST_F(LogLineTest, MissingNamesAndThreadIdPrintEmpty) {
  // After the level come six empty names and the empty thread id, each with its separator, so the
  // user id stays the ninth field after the level's own place is counted.
  const std::string line =
      tarvo::BuildLogLine("T", 25, tarvo::LogNames{}, "m", {" | ", "", 0});
  EXPECT_EQ("T | [ALL] |  |  |  |  |  |  |  | 0 | m", line);
}

}  // namespace
