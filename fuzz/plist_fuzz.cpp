// Property lists: the bundle's Info.plist, a disk image's list, the disk-image tool's answers.
// What reads is written back and read again.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/bundle/plist_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::PlistValue value;
  std::string error;
  if (!platform::ReadPropertyList(std::string_view(reinterpret_cast<const char*>(data), size), value,
                                  error)) {
    return 0;
  }
  platform::PlistValue again;
  platform::ReadPropertyList(platform::WritePropertyList(value), again, error);
  return 0;
}
