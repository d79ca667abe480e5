// The validation data of a package download: segment sizes and count, and one MD5 digest per
// segment, checked against a segment of the input's own bytes.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "download/pdm/validator.h"
#include "fuzz/fuzz_support.h"

using zelvo::PackageDownloadManager::ValidatorBase;
using zelvo::PackageDownloadManager::ValidatorFactory;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::WriteInput(
      "validation.xml", std::string_view(reinterpret_cast<const char*>(data), size));
  ValidatorFactory factory;
  factory.setPause([](std::chrono::milliseconds) {});
  const std::unique_ptr<ValidatorBase> validator = factory.createFromValidationFile(path);
  if (!validator) return 0;
  validator->getTotalDataSize();
  const uint64_t segment = std::min<uint64_t>(size, validator->getSegmentSize());
  validator->validateSegment(data, segment, 0);
  validator->validateSegment(data, std::min<uint64_t>(size, validator->lastSegmentSize()),
                             validator->digestCount() - 1);
  return 0;
}
