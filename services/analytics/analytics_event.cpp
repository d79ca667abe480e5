/*
 * Keeps properties in a vector searched from the front, so addition order survives and names
 * compare case-sensitively.
 */
#include "services/analytics/analytics_event.h"

#include <algorithm>

namespace AnalyticsFramework {

bool AnalyticsEvent::hasProperty(const std::string& name) const {
  return std::any_of(properties_.begin(), properties_.end(), [&](const auto& property) {
    return property.first == name && !property.second.empty();
  });
}

void AnalyticsEvent::addProperty(const std::string& name, const std::string& value) {
  const auto same = std::find_if(properties_.begin(), properties_.end(),
                                 [&](const auto& property) { return property.first == name; });
  // With a=1, b=2 stored, adding a=3 erases the first entry and leaves b=2, a=3.
  if (same != properties_.end()) properties_.erase(same);
  properties_.emplace_back(name, value);
}

}  // namespace AnalyticsFramework
