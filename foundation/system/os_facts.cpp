/*
 * Answers questions about the system's version, bitness and platform name, asking the current host
 * facts anew where the host is involved. The version and name texts share one formatter, so they
 * cannot drift apart. The platform name follows from a translation state that is fixed to native.
 */
#include "foundation/system/os_facts.h"

#include <initializer_list>
#include <utility>

#include "platform/system/host_facts.h"
#include "platform/system/os_release.h"

namespace {

constexpr int32_t kNative = 1;
constexpr int32_t kTranslated = 2;

}  // namespace

bool GetCurrentOSVersion(OSVersion& version) {
  platform::HostOSVersion host;
  // The caller's version is assigned only after a successful read, so a failure leaves it as it
  // was.
  if (!platform::ReadHostOSVersion(platform::CurrentHostFacts(), host)) return false;
  version = OSVersion{host.major, host.minor, host.patch};
  return true;
}

bool GetOSVersionStringFromOSVersion(const OSVersion& version, std::string& text) {
  text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
         std::to_string(version.patch);
  return true;
}

bool GetCurrentOSName(const OSVersion& version, std::string& name) {
  std::string versionText;
  GetOSVersionStringFromOSVersion(version, versionText);
  name = "Mac OS " + versionText;
  return true;
}

bool GetOSVersionString(std::string& text, bool withBitness) {
  OSVersion version;
  if (!GetCurrentOSVersion(version)) return false;
  // The version text is stored before the bitness is asked for, so it stays in place if that
  // second query fails.
  GetOSVersionStringFromOSVersion(version, text);
  if (!withBitness) return true;
  int32_t bitness = 0;
  if (!GetCurrentOSBitness(bitness)) return false;
  text += ":" + std::to_string(bitness);
  return true;
}

int32_t CompareOSVersion(const OSVersion& a, const OSVersion& b) {
  // The first pair that differs decides. For 10.12.0 against 10.9.5 the majors are equal and 12 is
  // greater than 9, so the result is 1.
  for (auto [left, right] : {std::pair{a.major, b.major}, std::pair{a.minor, b.minor},
                             std::pair{a.patch, b.patch}}) {
    if (left != right) return left < right ? -1 : 1;
  }
  return 0;
}

bool GetCurrentOSBitness(int32_t& bitness) {
  platform::KernelNames kernel;
  if (!platform::CurrentHostFacts().ReadKernelNames(kernel)) return false;
  bitness = kernel.machine == "i386" ? 32 : 64;
  return true;
}

bool GetProcessTranslationState(int32_t& state) {
  state = kNative;
  return true;
}

std::string GetPlatformName() {
  int32_t state = 0;
  GetProcessTranslationState(state);
  return PlatformNameForTranslationState(state);
}

std::string PlatformNameForTranslationState(int32_t state) {
  if (state == kNative) return "Mac-x86:64";
  if (state == kTranslated) return "Mac-ARM-x86:64";
  return "NA";
}
