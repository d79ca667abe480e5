#include "platform/elf/elf_sections.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/elf/embedded_info_plist.h"
#include "platform/settings/running_bundle.h"

// Puts a property list into this test program's own file; the last test looks for the same version
// text.
ZOV_EMBED_LIBRARY_VERSION("4.5.6.7");

namespace {

using Bytes = std::vector<uint8_t>;

void Put(Bytes& bytes, size_t at, uint64_t value, size_t width, bool bigEndian) {
  // Grows the buffer when the field lies past its end, so header fields and section entries can be
  // written in any order.
  if (bytes.size() < at + width) bytes.resize(at + width);
  for (size_t i = 0; i < width; ++i) {
    const size_t shift = 8 * (bigEndian ? width - 1 - i : i);
    bytes[at + i] = static_cast<uint8_t>(value >> shift);
  }
}

// A 64-bit ELF file: header, section names, the data of ".zov_info_plist", then the section
// table (null section, names, data). `damage` changes the bytes before they are returned.
Bytes ElfFile(const std::string& data, bool bigEndian = false,
              const std::function<void(Bytes&, size_t tableAt)>& damage = nullptr) {
  // The length is given because the literal contains NULs: 1 + 9 + 1 = 11 bytes. The name of the
  // data section therefore starts at offset 11.
  const std::string names = std::string("\0.shstrtab\0", 11) + ZOV_INFO_PLIST_SECTION + '\0';
  Bytes file(64, 0);
  file[0] = 0x7f;
  file[1] = 'E';
  file[2] = 'L';
  file[3] = 'F';
  file[4] = 2;
  file[5] = bigEndian ? 2 : 1;
  file[6] = 1;
  const size_t namesAt = file.size();
  file.insert(file.end(), names.begin(), names.end());
  const size_t dataAt = file.size();
  file.insert(file.end(), data.begin(), data.end());
  const size_t tableAt = file.size();
  // Table offset, entry size, section count and index of the names section, at their places in the
  // ELF64 header.
  Put(file, 40, tableAt, 8, bigEndian);
  Put(file, 58, 64, 2, bigEndian);
  Put(file, 60, 3, 2, bigEndian);
  Put(file, 62, 1, 2, bigEndian);
  // The zeros leave entry 0 as the null section.
  file.resize(tableAt + 3 * 64, 0);
  const auto section = [&](size_t index, uint32_t name, uint32_t type, uint64_t offset,
                           uint64_t size) {
    const size_t at = tableAt + index * 64;
    Put(file, at, name, 4, bigEndian);
    Put(file, at + 4, type, 4, bigEndian);
    Put(file, at + 24, offset, 8, bigEndian);
    Put(file, at + 32, size, 8, bigEndian);
  };
  // Name offset 1 skips the leading NUL and points to ".shstrtab"; type 3 is a string table.
  section(1, 1, 3, namesAt, names.size());
  section(2, 11, 1, dataAt, data.size());
  if (damage) damage(file, tableAt);
  return file;
}

std::string Found(const Bytes& file) {
  std::span<const uint8_t> section;
  if (!platform::FindElfSection(file, ZOV_INFO_PLIST_SECTION, section)) return "<none>";
  return std::string(section.begin(), section.end());
}

TEST(ElfSectionsTest, FindsTheSectionInEitherByteOrder) {
  EXPECT_EQ("plist", Found(ElfFile("plist")));
  EXPECT_EQ("plist", Found(ElfFile("plist", true)));
  std::span<const uint8_t> section;
  EXPECT_FALSE(platform::FindElfSection(ElfFile("plist"), ".other", section));
}

TEST(ElfSectionsTest, DamagedHeadersNeverReadOutside) {
  struct Case {
    const char* name;
    std::function<void(Bytes&, size_t)> damage;
  };
  // In the callbacks t is the section table, t + 64 the names entry and t + 128 the data entry;
  // within an entry 4 is the type, 24 the offset and 32 the size. A names size of 12 cuts the
  // table after the first character of the wanted name, leaving it without a NUL.
  const Case cases[] = {
      {"32-bit class", [](Bytes& f, size_t) { f[4] = 1; }},
      {"unknown byte order", [](Bytes& f, size_t) { f[5] = 3; }},
      {"table past the end", [](Bytes& f, size_t) { Put(f, 40, f.size(), 8, false); }},
      {"table offset wraps", [](Bytes& f, size_t) { Put(f, 40, UINT64_MAX - 10, 8, false); }},
      {"short entries", [](Bytes& f, size_t) { Put(f, 58, 40, 2, false); }},
      {"too many sections", [](Bytes& f, size_t) { Put(f, 60, 4, 2, false); }},
      {"names index outside", [](Bytes& f, size_t) { Put(f, 62, 3, 2, false); }},
      {"extended count too large",
       [](Bytes& f, size_t t) {
         // A zero count sends the reader to the size in section 0. Here 2^58 - 1 entries of 64
         // bytes make 2^64 - 64, and adding the table offset of 96 would wrap to 32, a place
         // inside the file.
         Put(f, 60, 0, 2, false);
         Put(f, t + 32, UINT64_MAX / 64, 8, false);
       }},
      {"names past the end", [](Bytes& f, size_t t) { Put(f, t + 64 + 32, 1 << 20, 8, false); }},
      {"name offset outside names", [](Bytes& f, size_t t) { Put(f, t + 128, 9999, 4, false); }},
      {"data offset wraps",
       [](Bytes& f, size_t t) { Put(f, t + 128 + 24, UINT64_MAX - 2, 8, false); }},
      {"data size wraps", [](Bytes& f, size_t t) { Put(f, t + 128 + 32, UINT64_MAX, 8, false); }},
      {"data without file bytes", [](Bytes& f, size_t t) { Put(f, t + 128 + 4, 8, 4, false); }},
      {"unterminated names", [](Bytes& f, size_t t) { Put(f, t + 64 + 32, 12, 8, false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ("<none>", Found(ElfFile("plist", false, c.damage)));
  }
  // The whole image has 288 bytes. Below 64 the header is cut; from 64 on it is complete, but its
  // table offset of 96 lies past the end.
  for (size_t length = 0; length < 80; ++length) {
    Bytes truncated = ElfFile("plist");
    truncated.resize(length);
    EXPECT_EQ("<none>", Found(truncated));
  }
}

// Files with more sections than the header can count keep the count and the names index in
// section 0.
TEST(ElfSectionsTest, ExtendedSectionNumbering) {
  const Bytes file = ElfFile("plist", false, [](Bytes& f, size_t t) {
    // Zero and 0xffff mark both fields as moved: the count of 3 goes to the size of section 0, the
    // names index 1 to its link.
    Put(f, 60, 0, 2, false);
    Put(f, 62, 0xffff, 2, false);
    Put(f, t + 32, 3, 8, false);
    Put(f, t + 40, 1, 4, false);
  });
  EXPECT_EQ("plist", Found(file));
}

TEST(ElfSectionsTest, ReadsThePlistThisProgramEmbeds) {
  // Opened at the end, so that tellg gives the file size.
  std::ifstream program(platform::RunningExecutablePath(), std::ios::binary | std::ios::ate);
  Bytes file(static_cast<size_t>(program.tellg()));
  program.seekg(0);
  program.read(reinterpret_cast<char*>(file.data()), static_cast<std::streamsize>(file.size()));
  ASSERT_TRUE(program.good());
  ASSERT_TRUE(platform::IsElfFile(file));
  const std::string plist = Found(file);
  EXPECT_NE(std::string::npos, plist.find("<key>CFBundleVersion</key><string>4.5.6.7</string>"))
      << plist;
}

}  // namespace
