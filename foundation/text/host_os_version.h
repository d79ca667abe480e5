#ifndef FOUNDATION_TEXT_HOST_OS_VERSION_H_
#define FOUNDATION_TEXT_HOST_OS_VERSION_H_

#include <cstdint>

// Major and minor number of the host OS: VERSION_ID of /etc/os-release ("22.04" gives 22 and 4),
// else the kernel release. False when neither can be read.
bool ReadHostOSMajorMinor(int64_t* major, int64_t* minor);

#endif  // FOUNDATION_TEXT_HOST_OS_VERSION_H_
