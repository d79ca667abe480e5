// AppleDouble files ("._name" below "__MACOSX/") and the attributes packed into them.

#include <fcntl.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/archive/apple_double.h"
#include "fuzz/fuzz_support.h"
#include "platform/files/scoped_fd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path =
      fuzz::WriteInput("._file", std::string_view(reinterpret_cast<const char*>(data), size));
  const ScopedFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::string error;
  uint64_t total = 0;
  AppleDoubleReader::ForEachAttribute(
      file.Get(),
      [&](const AppleDoubleAttribute& attribute) {
        // Adding up the bytes reads each value from end to end, so a sanitizer can notice a view
        // that reaches outside its buffer.
        for (const uint8_t byte : attribute.value) total += byte;
        return !attribute.name.empty();
      },
      error);
  // Returning something that depends on total keeps the compiler from dropping those reads; a sum
  // that large would take over 10^16 bytes.
  return total == UINT64_MAX ? 1 : 0;
}
