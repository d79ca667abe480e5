/*
 * Checks the time text against fixed zones and one fixed moment, and the GUID text by its length
 * and characters.
 */
#include "services/analytics/analytics_text.h"

#include <gtest/gtest.h>

#include "services/analytics/analytics_test_support.h"

namespace AnalyticsFramework {
namespace {

TEST(AnalyticsTimeStampTest, IsLocalTimeWithTheZoneOffsetColon) {
  const auto moment = analytics_test::FakeClock().now();  // 2024-03-05T13:07:09.042Z
  struct Case {
    const char* zone;
    const char* expected;
  };
  // POSIX zone strings count hours west of Greenwich as positive, so EST5 yields -05:00 and
  // IST-5:30 yields +05:30. The half-hour zone covers the minutes part of the offset.
  const Case cases[] = {
      {"UTC", "2024-03-05T13:07:09.042+00:00"},
      {"EST5", "2024-03-05T08:07:09.042-05:00"},
      {"IST-5:30", "2024-03-05T18:37:09.042+05:30"},
  };
  for (const Case& c : cases) {
    const analytics_test::ScopedTimeZone zone(c.zone);
    EXPECT_EQ(c.expected, getISO8601TimeStamp(moment)) << c.zone;
  }
  // A moment on a whole second must still print three millisecond digits.
  const analytics_test::ScopedTimeZone zone("UTC");
  EXPECT_EQ(
      "2024-03-05T13:07:09.000+00:00",
      getISO8601TimeStamp(std::chrono::system_clock::time_point(std::chrono::seconds(1709644029))));
}

TEST(AnalyticsGuidTest, IsLowerCaseWithoutBraces) {
  std::string first, second;
  ASSERT_TRUE(createLowerCaseGUID(first));
  // A second GUID shows that the text isn't constant.
  ASSERT_TRUE(createLowerCaseGUID(second));
  EXPECT_NE(first, second);
  ASSERT_EQ(36u, first.size());
  for (const char c : first) {
    EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-') << first;
  }
}

}  // namespace
}  // namespace AnalyticsFramework
