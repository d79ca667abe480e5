#ifndef EMULATOR_BYTE_RANGE_H_
#define EMULATOR_BYTE_RANGE_H_

#include <cstdint>
#include <string>

namespace emulator {

// What a "Range" header asks of a body of a known size.
struct ByteRange {
  enum class Kind {
    kWhole,          // no usable range (none, another unit, several ranges, bad syntax): all of it
    kPart,           // bytes first .. last, both within the body
    kUnsatisfiable,  // a well-formed range that lies wholly past the end
  };
  Kind kind = Kind::kWhole;
  uint64_t first = 0;
  uint64_t last = 0;
};

// One "bytes=" range: "a-b", "a-" or the suffix "-n". A last position past the end is cut to it.
ByteRange ParseByteRange(const std::string& header, uint64_t size);

}  // namespace emulator

#endif  // EMULATOR_BYTE_RANGE_H_
