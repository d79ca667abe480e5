#ifndef FOUNDATION_SYSTEM_OS_FACTS_H_
#define FOUNDATION_SYSTEM_OS_FACTS_H_

#include <cstdint>
#include <string>

// The operating system the installer runs on. Every call asks the host again (through
// platform::CurrentHostFacts, which tests can replace); nothing is cached and nothing is logged.
// On failure out-parameters keep their values unless a function says otherwise.
// Thread safety: no state; every function may run on any thread.

struct OSVersion {
  int64_t major = 0;
  int64_t minor = 0;
  int64_t patch = 0;
};

// The host's version: VERSION_ID of os-release, else the kernel release, as major.minor.patch.
// False when neither can be read.
bool GetCurrentOSVersion(OSVersion& version);
// The three numbers in decimal joined by "." (10.15.7). Always true.
bool GetOSVersionStringFromOSVersion(const OSVersion& version, std::string& text);
// "Mac OS " and the version text: services and the compatibility script expect the name the
// installer has always sent. Always true.
bool GetCurrentOSName(const OSVersion& version, std::string& name);
// The current version text and, with `withBitness`, ":" and the bitness (13.4.1:64). False,
// with the text unchanged, when the version cannot be read; false with the version text alone
// when the bitness cannot be read.
bool GetOSVersionString(std::string& text, bool withBitness);
// -1 when a is older than b, 0 when equal, 1 when a is newer. To test a minimum, pass the
// minimum first: 1 means the system is older than the minimum.
int32_t CompareOSVersion(const OSVersion& a, const OSVersion& b);
// 32 when uname's machine is exactly "i386", 64 for any other machine. False when uname fails.
bool GetCurrentOSBitness(int32_t& bitness);
// 1 for a native process, 2 for one that runs translated. Nothing translates a process here,
// so the state is always 1. Always true.
bool GetProcessTranslationState(int32_t& state);
// The platform name of the current translation state, see PlatformNameForTranslationState.
std::string GetPlatformName();
// "Mac-x86:64" for state 1, "Mac-ARM-x86:64" for state 2, "NA" for any other.
std::string PlatformNameForTranslationState(int32_t state);

#endif  // FOUNDATION_SYSTEM_OS_FACTS_H_
