/*
 * Walks the tables of an AppleDouble file and hands each attribute found to a visitor.
 * ForEachAttribute checks the header, loads the entry table and goes through it in order;
 * ReadPackedAttributes does the same for the attribute table behind the Finder information. Both
 * read through Source, which checks each range against the size taken at the start. The visitor is
 * called along the way, so it may have seen attributes before a later entry makes the result
 * false. When the visitor itself stops the walk, the error text is left untouched.
 */
#include "foundation/archive/apple_double.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

constexpr uint32_t kMagic = 0x00051607;
constexpr uint32_t kVersion = 0x00020000;
constexpr uint32_t kResourceForkId = 2;
constexpr uint32_t kFinderInfoId = 9;
// The count of entries is read at byte 24 and takes two bytes, which ends the header at 26.
constexpr size_t kHeaderSize = 26;
// Three 32-bit numbers: id, offset and length.
constexpr size_t kEntrySize = 12;
constexpr size_t kFinderInfoSize = 32;
// The packed attributes follow the Finder information after two bytes of padding.
constexpr size_t kAttributeHeaderStart = kFinderInfoSize + 2;
constexpr uint32_t kAttributeMagic = 0x41545452;  // "ATTR"
// The count of attributes at byte 34 is the last field.
constexpr size_t kAttributeHeaderSize = 36;
// Value offset at 0, value length at 4 and the name's length in the single byte at 10; the name
// follows. One byte is also why a name has at most 255 bytes.
constexpr size_t kAttributeEntryFixedSize = 11;
constexpr size_t kMaxAttributeNameSize = 255;

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

uint32_t Be32(const uint8_t* p) {
  // The casts come before the shifts: a byte is promoted to a signed int, where a shift by 24
  // could reach the sign bit.
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

class Source {
 public:
  Source(int fd, uint64_t size) : fd_(fd), size_(size) {}

  bool Fits(uint64_t offset, uint64_t length) const {
    // Subtracts instead of adding, so that a huge length cannot wrap around. With a size of 100,
    // offset 90 takes 10 bytes but not 11; offset 101 fails first, so the difference is never
    // negative.
    return offset <= size_ && length <= size_ - offset;
  }

  bool Read(uint64_t offset, void* buffer, size_t length) const {
    if (!Fits(offset, length)) return false;
    auto* out = static_cast<uint8_t*>(buffer);
    while (length > 0) {
      // pread may give fewer bytes than asked for, hence the loop, and it leaves the descriptor's
      // own position alone. Zero means that the file ended early, for instance because it shrank
      // after its size was taken.
      ssize_t got = ::pread(fd_, out, length, static_cast<off_t>(offset));
      if (got <= 0) return false;
      out += got;
      length -= static_cast<size_t>(got);
      offset += static_cast<uint64_t>(got);
    }
    return true;
  }

  // Reads the value unless it is too large to keep; the size is reported either way.
  bool Attribute(std::string name, uint64_t offset, uint64_t length,
                 AppleDoubleAttribute& attribute) const {
    if (!Fits(offset, length)) return false;
    attribute.name = std::move(name);
    attribute.size = length;
    attribute.value.clear();
    // Succeeds with an empty value and the true size, which lets the visitor tell an oversized
    // value from an empty one. The limit also bounds the allocation below.
    if (length > kAppleDoubleMaxValueSize) return true;
    attribute.value.resize(static_cast<size_t>(length));
    return Read(offset, attribute.value.data(), attribute.value.size());
  }

 private:
  int fd_;
  uint64_t size_;
};

// Linear in the size of the entry: one read per attribute, and values may not overlap, so no
// byte is handed on twice.
bool ReadPackedAttributes(const Source& source, uint64_t start, uint64_t end,
                          const AppleDoubleReader::Visitor& visit, std::string& error) {
  uint8_t header[kAttributeHeaderSize];
  // The caller passes an end above the start, so the difference cannot wrap.
  if (end - start < kAttributeHeaderSize || !source.Read(start, header, sizeof(header)) ||
      Be32(header) != kAttributeMagic) {
    return true;  // Finder information without packed attributes
  }
  const uint16_t count = Be16(header + 34);
  uint64_t at = start + kAttributeHeaderSize;
  uint64_t valueBytes = 0;
  for (uint16_t i = 0; i < count; ++i) {
    uint8_t fixed[kAttributeEntryFixedSize + kMaxAttributeNameSize];
    // Rounding up to four bytes can carry the position past the end, so this is tested before the
    // subtraction.
    if (at > end || end - at < kAttributeEntryFixedSize) {
      error = "attribute table runs past its entry";
      return false;
    }
    // One read covers the fixed part and the longest possible name, 266 bytes, or what is left of
    // the entry.
    const size_t available = static_cast<size_t>(std::min<uint64_t>(sizeof(fixed), end - at));
    if (!source.Read(at, fixed, available)) {
      error = "attribute table runs past its entry";
      return false;
    }
    const uint8_t nameLength = fixed[10];
    if (available - kAttributeEntryFixedSize < nameLength) {
      error = "attribute name runs past its entry";
      return false;
    }
    std::string name(reinterpret_cast<const char*>(fixed) + kAttributeEntryFixedSize, nameLength);
    // Cuts the name at its first null byte, which the stored length may include; without one, find
    // gives npos and the size stays.
    name.resize(std::min(name.find('\0'), name.size()));
    if (name.empty()) {
      error = "attribute without a name";
      return false;
    }
    const uint64_t length = Be32(fixed + 4);
    valueBytes += length;
    // Even when offsets point at the same bytes, the values read cannot add up to more than the
    // entry's size. The sum is 64 bits wide, and 65535 lengths of 32 bits cannot overflow it.
    if (valueBytes > end - start) {
      error = "attribute values overlap or run past their entry";
      return false;
    }
    AppleDoubleAttribute attribute;
    // The value's offset counts from the start of the file, not of the entry.
    if (!source.Attribute(std::move(name), Be32(fixed), length, attribute)) {
      error = "attribute value lies outside the file";
      return false;
    }
    if (!visit(attribute)) return false;
    // Entries are aligned to four bytes: a name of one byte takes 11 + 1 = 12, one of two bytes
    // 13, rounded up to 16. The stored length counts here, not the cut name.
    at += (kAttributeEntryFixedSize + nameLength + 3) & ~uint64_t{3};
  }
  return true;
}

}  // namespace

bool AppleDoubleReader::ForEachAttribute(int fd, const Visitor& visit, std::string& error) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = "cannot read the file";
    return false;
  }
  const Source source(fd, static_cast<uint64_t>(st.st_size));
  uint8_t header[kHeaderSize];
  if (!source.Read(0, header, sizeof(header)) || Be32(header) != kMagic ||
      Be32(header + 4) != kVersion) {
    error = "not an AppleDouble file";
    return false;
  }
  const uint16_t entries = Be16(header + 24);
  std::vector<uint8_t> table(size_t{entries} * kEntrySize);
  if (!source.Read(kHeaderSize, table.data(), table.size())) {
    error = "entry table runs past the end of the file";
    return false;
  }
  // Each kind of entry counts once, however often the table lists it.
  bool finderInfoSeen = false;
  bool resourceForkSeen = false;
  for (uint16_t i = 0; i < entries; ++i) {
    const uint8_t* entry = table.data() + size_t{i} * kEntrySize;
    const uint32_t id = Be32(entry);
    const uint64_t offset = Be32(entry + 4);
    const uint64_t length = Be32(entry + 8);
    // Applies to entries of unknown kinds too, although they are otherwise skipped.
    if (!source.Fits(offset, length)) {
      error = "entry lies outside the file";
      return false;
    }
    AppleDoubleAttribute attribute;
    if (id == kFinderInfoId && length >= kFinderInfoSize && !finderInfoSeen) {
      finderInfoSeen = true;
      // Only the first 32 bytes are the Finder information; a longer entry holds the packed
      // attributes behind it.
      if (!source.Attribute("com.apple.FinderInfo", offset, kFinderInfoSize, attribute)) {
        error = "cannot read the Finder information";
        return false;
      }
      const bool allZero = std::all_of(attribute.value.begin(), attribute.value.end(),
                                       [](uint8_t b) { return b == 0; });
      // All zero means there is nothing to report, but the packed attributes are still read.
      if (!allZero && !visit(attribute)) return false;
      if (length > kAttributeHeaderStart &&
          !ReadPackedAttributes(source, offset + kAttributeHeaderStart, offset + length, visit,
                                error)) {
        return false;
      }
    } else if (id == kResourceForkId && length > 0 && !resourceForkSeen) {
      resourceForkSeen = true;
      if (!source.Attribute("com.apple.ResourceFork", offset, length, attribute)) {
        error = "cannot read the resource fork";
        return false;
      }
      if (!visit(attribute)) return false;
    }
  }
  return true;
}
