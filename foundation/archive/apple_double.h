#ifndef FOUNDATION_ARCHIVE_APPLE_DOUBLE_H_
#define FOUNDATION_ARCHIVE_APPLE_DOUBLE_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The largest attribute value read into memory; the file system takes no larger one.
inline constexpr uint64_t kAppleDoubleMaxValueSize = 65536;

struct AppleDoubleAttribute {
  std::string name;  // without any name space prefix, e.g. "com.apple.FinderInfo"
  uint64_t size = 0;
  std::vector<uint8_t> value;  // left empty when size is above kAppleDoubleMaxValueSize
};

// Reads the extended attributes an AppleDouble file ("._name" beside or below "__MACOSX/")
// carries for the file it belongs to: the Finder information (when not all zero), the resource
// fork, and the attributes packed behind the Finder information. Every table offset and length is
// checked against the file's size before it is used.
// Thread safety: no state.
class AppleDoubleReader {
 public:
  // Returns false from the visitor to stop early.
  using Visitor = std::function<bool(const AppleDoubleAttribute& attribute)>;

  // False, with `error` set, when `fd` holds no AppleDouble file or its tables are inconsistent;
  // also false when the visitor stopped.
  static bool ForEachAttribute(int fd, const Visitor& visit, std::string& error);
};

#endif  // FOUNDATION_ARCHIVE_APPLE_DOUBLE_H_
