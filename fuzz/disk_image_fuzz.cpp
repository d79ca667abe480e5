// Disk images as the disk-image tool checks them before it trusts the data fork: the trailer,
// the layout it describes, and the property list it points to.

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/archive/disk_image_format.h"
#include "fuzz/fuzz_support.h"
#include "platform/bundle/plist_io.h"
#include "platform/files/scoped_fd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path =
      fuzz::WriteInput("image.dmg", std::string_view(reinterpret_cast<const char*>(data), size));
  const ScopedFd image(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status {};
  if (!image.IsValid() || ::fstat(image.Get(), &status) != 0) return 0;
  const auto fileSize = static_cast<uint64_t>(status.st_size);
  DiskImageTrailer trailer;
  std::string reason;
  std::string xml;
  platform::PlistValue properties;
  if (ReadDiskImageTrailer(image.Get(), fileSize, trailer) &&
      CheckDiskImageLayout(trailer, fileSize, reason) &&
      ReadDiskImagePropertyList(image.Get(), fileSize, trailer, xml)) {
    platform::ReadPropertyList(xml, properties, reason);
  }
  return 0;
}
