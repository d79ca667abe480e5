#ifndef FOUNDATION_TEXT_VERSION_UTILS_H_
#define FOUNDATION_TEXT_VERSION_UTILS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The four parts of a dotted version such as 2.3.0.17.
struct VersionInfo {
  int64_t major = 0;
  int64_t minor = 0;
  int64_t patch = 0;
  int64_t build = 0;
};

// Reads the first four "."-separated parts as atoi does; missing parts are 0. Always true.
bool ParseVersionString(const std::string& text, VersionInfo& version);
// -1 when a is lower, 0 when equal, 1 when a is higher.
int CompareVersions(const VersionInfo& a, const VersionInfo& b);
// Each "."-separated part read as StringUtils::utilStringToULong reads it.
std::vector<uint64_t> SplitVersionString(const std::string& text);
// Compares part by part as signed numbers; when the shared parts are equal, the version with
// more parts is the higher one (1.2 < 1.2.0).
int CompareVersionStrings(const std::string& a, const std::string& b);

// "<name>/5.3.5.29/Mac", followed by "-<major>.<minor>" when the OS version is known.
std::string GetUserAgentString(const std::string& name,
                               const std::optional<std::pair<int64_t, int64_t>>& osMajorMinor);
// The same with the host's OS version.
std::string GetUserAgentString(const std::string& name);

#endif  // FOUNDATION_TEXT_VERSION_UTILS_H_
