#ifndef SERVICES_ANALYTICS_ANALYTICS_TEXT_H_
#define SERVICES_ANALYTICS_ANALYTICS_TEXT_H_

#include <chrono>
#include <string>

namespace AnalyticsFramework {

// Local time in the process's time zone as "yyyy-MM-ddTHH:mm:ss.SSS" and the zone offset with a
// colon, such as 2024-03-05T14:07:09.042+01:00.
std::string getISO8601TimeStamp(std::chrono::system_clock::time_point when);

// A new GUID text, 36 lower-case characters without braces; false when none can be made.
bool createLowerCaseGUID(std::string& guid);

}  // namespace AnalyticsFramework

#endif  // SERVICES_ANALYTICS_ANALYTICS_TEXT_H_
