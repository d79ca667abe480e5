/*
 * Gets the host's version by trying text sources in turn and parsing the first that yields a
 * number. ReadHostOSVersion passes ReadVersionID's text to ParseLeadingVersion and turns to the
 * kernel release when either step fails. The caller's version is written only after a whole parse
 * succeeds.
 */
#include "platform/system/os_release.h"

#include <charconv>
#include <string>

#include "platform/system/host_text.h"

namespace platform {
namespace {

// os-release(5): the file in /etc overrides the vendor's copy in /usr/lib.
constexpr const char* kOSReleasePaths[] = {"/etc/os-release", "/usr/lib/os-release"};

bool ReadVersionID(const HostFacts& host, std::string& versionID) {
  for (const char* path : kOSReleasePaths) {
    std::string content;
    if (!host.ReadTextFile(path, content)) continue;
    std::string_view value;
    // The first readable file decides: without a VERSION_ID in it, the vendor's copy is not tried.
    if (!host_text::FindShellValue(content, "VERSION_ID", value)) return false;
    versionID = value;
    return true;
  }
  return false;
}

}  // namespace

bool ParseLeadingVersion(std::string_view text, HostOSVersion& version) {
  int64_t parts[3] = {0, 0, 0};
  const char* next = text.data();
  const char* end = text.data() + text.size();
  int count = 0;
  // The digit test also keeps out a minus sign, which from_chars would accept. "22.04" gives 22,
  // steps over the dot, reads "04" as 4 and ends with the third part still 0.
  while (count < 3 && next != end && *next >= '0' && *next <= '9') {
    const auto [after, error] = std::from_chars(next, end, parts[count]);
    // A number too large for int64_t fails the whole text, even after good parts.
    if (error != std::errc()) return false;
    ++count;
    next = after;
    if (next == end || *next != '.') break;
    ++next;
  }
  if (count == 0) return false;
  version = HostOSVersion{parts[0], parts[1], parts[2]};
  return true;
}

bool ReadHostOSVersion(const HostFacts& host, HostOSVersion& version) {
  std::string versionID;
  if (ReadVersionID(host, versionID) && ParseLeadingVersion(versionID, version)) return true;
  KernelNames kernel;
  return host.ReadKernelNames(kernel) && ParseLeadingVersion(kernel.release, version);
}

}  // namespace platform
