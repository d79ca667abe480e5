/*
 * Looks up a section by name in the bytes of a 64-bit ELF file. FindElfSection reads the header
 * through ElfReader, which hides the byte order, locates the section table and the table of names,
 * then compares the names one by one. ElfReader's number reads are unchecked, so each range is
 * first proved to lie inside the file. The spans handed out point into the caller's bytes and are
 * valid only as long as those are.
 */
#include "platform/elf/elf_sections.h"

#include <cstring>

namespace platform {
namespace {

constexpr uint8_t kMagic[] = {0x7f, 'E', 'L', 'F'};
constexpr uint8_t kClass64 = 2;
constexpr uint8_t kLittleEndian = 1;
constexpr uint8_t kBigEndian = 2;
// The constants ending in At are byte offsets within the 64-byte ELF header.
constexpr size_t kClassAt = 4;
constexpr size_t kDataAt = 5;
constexpr size_t kHeaderSize = 64;
constexpr size_t kSectionTableOffsetAt = 40;
constexpr size_t kSectionEntrySizeAt = 58;
constexpr size_t kSectionCountAt = 60;
constexpr size_t kNamesIndexAt = 62;
constexpr size_t kSectionEntrySize = 64;
constexpr uint16_t kExtendedIndex = 0xffff;  // SHN_XINDEX: the real index is in section 0
constexpr uint32_t kNoBits = 8;              // SHT_NOBITS: takes no bytes in the file

struct Section {
  uint32_t name = 0;
  uint32_t type = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
  uint32_t link = 0;
};

class ElfReader {
 public:
  ElfReader(std::span<const uint8_t> file, bool bigEndian) : file_(file), bigEndian_(bigEndian) {}

  // `at` + `width` must lie inside the file; callers check.
  uint64_t Number(uint64_t at, size_t width) const {
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) {
      // The most significant byte is taken first: the bytes 01 02 give 0x0102 in big-endian order,
      // while little-endian order starts at the second byte and gives 0x0201.
      const uint8_t byte = file_[at + (bigEndian_ ? i : width - 1 - i)];
      value = (value << 8) | byte;
    }
    return value;
  }

  bool Inside(uint64_t offset, uint64_t length) const {
    // Subtracts instead of adding, as offset + length could wrap: an offset of 2^64 - 3 and a
    // length of 5 would add up to 2.
    return offset <= file_.size() && length <= file_.size() - offset;
  }

  // Reads up to 44 bytes past `at`; the caller must have checked that the entry is in the file.
  Section SectionAt(uint64_t at) const {
    Section section;
    section.name = static_cast<uint32_t>(Number(at, 4));
    section.type = static_cast<uint32_t>(Number(at + 4, 4));
    section.offset = Number(at + 24, 8);
    section.size = Number(at + 32, 8);
    section.link = static_cast<uint32_t>(Number(at + 40, 4));
    return section;
  }

  // The section's bytes; false when it has none in the file or they leave it.
  bool Bytes(const Section& section, std::span<const uint8_t>& bytes) const {
    if (section.type == kNoBits || !Inside(section.offset, section.size)) return false;
    bytes = file_.subspan(static_cast<size_t>(section.offset), static_cast<size_t>(section.size));
    return true;
  }

 private:
  std::span<const uint8_t> file_;
  bool bigEndian_;
};

// The NUL-terminated name at `offset` of the string table, which must end inside it.
bool NameAt(std::span<const uint8_t> names, uint32_t offset, std::string_view& name) {
  if (offset >= names.size()) return false;
  const auto* start = names.data() + offset;
  // The search stops at the end of the table, so an unterminated last name is refused.
  const void* end = std::memchr(start, 0, names.size() - offset);
  if (end == nullptr) return false;
  name = std::string_view(reinterpret_cast<const char*>(start),
                          static_cast<size_t>(static_cast<const uint8_t*>(end) - start));
  return true;
}

}  // namespace

bool IsElfFile(std::span<const uint8_t> file) {
  return file.size() >= sizeof kMagic && std::memcmp(file.data(), kMagic, sizeof kMagic) == 0;
}

bool FindElfSection(std::span<const uint8_t> file, std::string_view name,
                    std::span<const uint8_t>& section) {
  if (file.size() < kHeaderSize || !IsElfFile(file) || file[kClassAt] != kClass64 ||
      (file[kDataAt] != kLittleEndian && file[kDataAt] != kBigEndian)) {
    return false;
  }
  const ElfReader elf(file, file[kDataAt] == kBigEndian);
  const uint64_t tableOffset = elf.Number(kSectionTableOffsetAt, 8);
  const uint64_t entrySize = elf.Number(kSectionEntrySizeAt, 2);
  uint64_t count = elf.Number(kSectionCountAt, 2);
  uint64_t namesIndex = elf.Number(kNamesIndexAt, 2);
  // Entries may be larger than 64 bytes, and the steps below use the stated size. Entry 0 must fit
  // before it is read for the extended count.
  if (tableOffset == 0 || entrySize < kSectionEntrySize || !elf.Inside(tableOffset, entrySize)) {
    return false;
  }
  // Files with many sections keep the count and the names index in section 0.
  const Section first = elf.SectionAt(tableOffset);
  if (count == 0) count = first.size;
  if (namesIndex == kExtendedIndex) namesIndex = first.link;
  // Dividing avoids an overflowing product: 192 bytes after the table offset hold at most three
  // 64-byte entries. A count of 0 fails here too, since no index is below it.
  if (count > (file.size() - tableOffset) / entrySize || namesIndex >= count) return false;

  std::span<const uint8_t> names;
  if (!elf.Bytes(elf.SectionAt(tableOffset + namesIndex * entrySize), names)) return false;
  for (uint64_t index = 0; index < count; ++index) {
    const Section candidate = elf.SectionAt(tableOffset + index * entrySize);
    std::string_view candidateName;
    if (NameAt(names, candidate.name, candidateName) && candidateName == name) {
      // The first match decides, even when it has no bytes in the file.
      return elf.Bytes(candidate, section);
    }
  }
  return false;
}

}  // namespace platform
