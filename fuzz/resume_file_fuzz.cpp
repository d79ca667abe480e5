// The resume file beside a download's temporary file, as a resumed download reads it: the
// marker, the header block and the progress slots.

#include <cstdint>
#include <string>
#include <string_view>

#include "download/engine/qrmd_file_manager.h"
#include "fuzz/fuzz_support.h"

namespace {
constexpr uint64_t kSlotsRead = 64;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::WriteInput(
      "download.qrmd", std::string_view(reinterpret_cast<const char*>(data), size));
  dle::QRMDFileManager resume;
  if (!resume.open(path) || !resume.isValid()) return 0;
  dle::ResumeHeaders headers;
  resume.readHeaders(headers);
  for (uint64_t segment = 0; segment < kSlotsRead; ++segment) {
    uint64_t bytes = 0;
    if (!resume.getSegmentProgress(segment, bytes)) break;
  }
  return 0;
}
