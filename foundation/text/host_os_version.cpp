/*
 * Reads the version from two sources through one parser. The text from /etc/os-release goes first;
 * a missing file, a missing line or a value without a leading number fails to parse, and the
 * release from uname takes its place.
 */
#include "foundation/text/host_os_version.h"

#include <sys/utsname.h>

#include <charconv>
#include <fstream>
#include <string>
#include <string_view>

namespace {

// "<major>[.<minor>...]"; a missing minor number is 0.
bool ParseMajorMinor(std::string_view text, int64_t* major, int64_t* minor) {
  const char* end = text.data() + text.size();
  int64_t first = 0;
  auto parsed = std::from_chars(text.data(), end, first);
  if (parsed.ec != std::errc() || first < 0) return false;
  int64_t second = 0;
  if (parsed.ptr != end && *parsed.ptr == '.') {
    auto next = std::from_chars(parsed.ptr + 1, end, second);
    // A minor part that is no number counts as 0: "12.x" gives 12 and 0.
    if (next.ec != std::errc() || second < 0) second = 0;
  }
  *major = first;
  *minor = second;
  return true;
}

std::string OSReleaseVersionID() {
  std::ifstream file("/etc/os-release");
  std::string line;
  while (std::getline(file, line)) {
    std::string_view view(line);
    if (!view.starts_with("VERSION_ID=")) continue;
    view.remove_prefix(11);
    // The size check keeps a lone quote from being taken for a pair.
    if (view.size() >= 2 && (view.front() == '"' || view.front() == '\'') &&
        view.back() == view.front()) {
      view = view.substr(1, view.size() - 2);
    }
    return std::string(view);
  }
  return "";
}

}  // namespace

bool ReadHostOSMajorMinor(int64_t* major, int64_t* minor) {
  // Both outputs are written together or not at all.
  if (major == nullptr || minor == nullptr) return false;
  if (ParseMajorMinor(OSReleaseVersionID(), major, minor)) return true;
  utsname names{};
  return uname(&names) == 0 && ParseMajorMinor(names.release, major, minor);
}
