/*
 * Parses and compares dotted version numbers and builds the user agent text. Versions exist in two
 * forms: VersionInfo with four fixed fields, and a list with one number per piece, which
 * CompareVersionStrings uses.
 */
#include "foundation/text/version_utils.h"

#include "foundation/system/os_facts.h"
#include "foundation/text/string_utils.h"

namespace {

template <typename Number>
int Compare(Number a, Number b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

bool ParseVersionString(const std::string& text, VersionInfo& version) {
  std::vector<std::string> parts;
  SplitString(parts, text, ".");
  // Missing parts become empty strings, which parse as 0, and extra parts are dropped: "5.3" gives
  // 5, 3, 0, 0.
  parts.resize(4);
  version.major = StringUtils::utilStringToInt(parts[0]);
  version.minor = StringUtils::utilStringToInt(parts[1]);
  version.patch = StringUtils::utilStringToInt(parts[2]);
  version.build = StringUtils::utilStringToInt(parts[3]);
  return true;
}

int CompareVersions(const VersionInfo& a, const VersionInfo& b) {
  // A later field counts only when all earlier ones are equal.
  if (int order = Compare(a.major, b.major)) return order;
  if (int order = Compare(a.minor, b.minor)) return order;
  if (int order = Compare(a.patch, b.patch)) return order;
  return Compare(a.build, b.build);
}

std::vector<uint64_t> SplitVersionString(const std::string& text) {
  std::vector<std::string> parts;
  SplitString(parts, text, ".");
  std::vector<uint64_t> numbers;
  numbers.reserve(parts.size());
  for (const std::string& part : parts) numbers.push_back(StringUtils::utilStringToULong(part));
  return numbers;
}

int CompareVersionStrings(const std::string& a, const std::string& b) {
  const std::vector<uint64_t> first = SplitVersionString(a);
  const std::vector<uint64_t> second = SplitVersionString(b);
  for (size_t i = 0; i < first.size() && i < second.size(); ++i) {
    if (int order = Compare(static_cast<int64_t>(first[i]), static_cast<int64_t>(second[i]))) {
      return order;
    }
  }
  // With equal leading parts the longer list is greater, so "1.2" sorts before "1.2.0", while the
  // parsed VersionInfo forms of both are equal.
  return Compare(first.size(), second.size());
}

std::string GetUserAgentString(const std::string& name,
                               const std::optional<std::pair<int64_t, int64_t>>& osMajorMinor) {
  std::string agent = name + "/5.3.5.29/Mac";
  // For the name "App" and the pair 14, 2 the result ends in "/Mac-14.2".
  if (osMajorMinor) {
    agent += "-" + LongToString(osMajorMinor->first) + "." + LongToString(osMajorMinor->second);
  }
  return agent;
}

std::string GetUserAgentString(const std::string& name) {
  OSVersion version;
  // When the system version cannot be read, the suffix is left out.
  if (!GetCurrentOSVersion(version)) return GetUserAgentString(name, std::nullopt);
  return GetUserAgentString(name, std::make_pair(version.major, version.minor));
}
