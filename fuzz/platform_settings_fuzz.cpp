// The platform settings file of the bundle.

#include <cstdint>
#include <string>

#include "platform/settings/platform_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  platform::ParsePlatformSettings(std::string(reinterpret_cast<const char*>(data), size), error);
  return 0;
}
