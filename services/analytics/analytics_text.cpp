/*
 * Turns a clock moment into local ISO 8601 text and makes GUID text in lower case, the form in
 * which the ETS manager stamps and names its events.
 */
#include "services/analytics/analytics_text.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "foundation/text/string_utils.h"

namespace AnalyticsFramework {

std::string getISO8601TimeStamp(std::chrono::system_clock::time_point when) {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  const auto sinceEpoch = duration_cast<milliseconds>(when.time_since_epoch());
  // Floor, so a moment before 1970 still has its milliseconds counted forward from a second.
  auto seconds = sinceEpoch.count() / 1000;
  auto millis = sinceEpoch.count() % 1000;
  // One millisecond before 1970 divides into second 0 and -1 ms, which becomes second -1 and 999
  // ms.
  if (millis < 0) {
    millis += 1000;
    seconds -= 1;
  }
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_r(&time, &local) == nullptr) return "";
  char date[32];
  if (std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local) == 0) return "";
  // The sign is printed apart from the hours, since an offset of -30 minutes has 0 whole hours and
  // would lose it.
  const long offsetMinutes = local.tm_gmtoff / 60;
  const long absolute = std::labs(offsetMinutes);
  char text[64];
  std::snprintf(text, sizeof text, "%s.%03lld%c%02ld:%02ld", date, static_cast<long long>(millis),
                offsetMinutes < 0 ? '-' : '+', absolute / 60, absolute % 60);
  return text;
}

bool createLowerCaseGUID(std::string& guid) {
  std::string made;
  if (!StringUtils::utilCreateGUID(made)) return false;
  // The caller's text changes only on success.
  guid = ToLowerCase(made);
  return true;
}

}  // namespace AnalyticsFramework
