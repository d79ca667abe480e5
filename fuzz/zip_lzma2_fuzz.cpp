// Zip archives whose file entries each hold a raw LZMA2 stream, with the unpacked size as text
// in the local extra field.

#include "fuzz/zip_extract.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ExtractZip(data, size, 1);
  return 0;
}
