// Zip archives: the end records and central directory, every entry's local header and data,
// names, links, folder modes and AppleDouble metadata, as a package or disk image brings them.

#include "fuzz/zip_extract.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ExtractZip(data, size, 0);
  return 0;
}
