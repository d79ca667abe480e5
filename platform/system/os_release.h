#ifndef PLATFORM_SYSTEM_OS_RELEASE_H_
#define PLATFORM_SYSTEM_OS_RELEASE_H_

#include <cstdint>
#include <string_view>

#include "platform/system/host_facts.h"

namespace platform {

struct HostOSVersion {
  int64_t major = 0;
  int64_t minor = 0;
  int64_t patch = 0;
};

// The host's version: VERSION_ID of /etc/os-release (or /usr/lib/os-release), else the kernel
// release. Missing parts are 0, so "12" gives 12.0.0 and "22.04" gives 22.4.0. False, with
// `version` unchanged, when neither holds a version.
bool ReadHostOSVersion(const HostFacts& host, HostOSVersion& version);

// Up to three numbers joined by "." at the start of the text, up to the first other character
// ("6.1.0-18-amd64" gives 6.1.0). False when the text does not start with a number.
bool ParseLeadingVersion(std::string_view text, HostOSVersion& version);

}  // namespace platform

#endif  // PLATFORM_SYSTEM_OS_RELEASE_H_
