#ifndef FUZZ_ZIP_EXTRACT_H_
#define FUZZ_ZIP_EXTRACT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/archive/unzip_handler.h"
#include "fuzz/fuzz_support.h"

namespace fuzz {

// The input as a zip file, extracted whole into an empty scratch folder with the handler's
// `compressionMode`.
inline void ExtractZip(const uint8_t* data, size_t size, int32_t compressionMode) {
  const std::string archive =
      WriteInput("archive.zip", std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string out = FreshFolder("out");
  UnzipHandler handler;
  handler.compressionMode = compressionMode;
  handler.SetRetryPause([](std::chrono::milliseconds) {});
  handler.ExtractZipFile(archive.c_str(), out.c_str(), false, -1);
}

}  // namespace fuzz

#endif  // FUZZ_ZIP_EXTRACT_H_
