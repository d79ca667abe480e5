/*
 * Pins down the order, replacement and exact-name rules of the property list, and that an empty
 * value reads as absent.
 */
#include "services/analytics/analytics_event.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace AnalyticsFramework {
namespace {

using Properties = std::vector<std::pair<std::string, std::string>>;

TEST(AnalyticsEventTest, ALaterPropertyReplacesOneOfItsNameAndMovesToTheEnd) {
  AnalyticsEvent event("guid");
  event.addProperty("a", "1");
  event.addProperty("b", "2");
  event.addProperty("a", "3");
  // Differs from "a" only in case, so it is appended without removing a=3.
  event.addProperty("A", "4");
  EXPECT_EQ((Properties{{"b", "2"}, {"a", "3"}, {"A", "4"}}), event.properties());
}

TEST(AnalyticsEventTest, OnlyAPropertyWithAValueCounts) {
  AnalyticsEvent event("guid");
  event.addProperty("empty", "");
  event.addProperty("set", "x");
  // The property is stored, but its empty value makes it count as absent.
  EXPECT_FALSE(event.hasProperty("empty"));
  EXPECT_TRUE(event.hasProperty("set"));
  EXPECT_FALSE(event.hasProperty("missing"));
}

}  // namespace
}  // namespace AnalyticsFramework
