/*
 * Builds small Mach-O files byte by byte and checks which version
 * FileUtils::GetDynamicLibraryVersion reads from the property list inside them. Put and PutName
 * lay single fields at fixed offsets; Thin32 and Image64 use them to build a header, load
 * commands, a section entry and the list, and Universal wraps such images in a big-endian table.
 * The fixture writes the bytes to a temporary file, reads the version and collects the log, so
 * tests can check both the result and the path taken. The damage cases patch the same offsets by
 * number and have to change together with the builders.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/files/file_utils.h"
#include "foundation/logging/logger.h"
#include "foundation/text/version_utils.h"
#include "platform/elf/embedded_info_plist.h"
#include "platform/settings/running_bundle.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/recording_log_target.h"

// Gives the test executable itself a version to carry; ElfLibraryCarriesItsInfoPlist reads the
// running program and expects exactly these four numbers.
ZOV_EMBED_LIBRARY_VERSION("7.8.9.10");

namespace {

using file_test::WriteFile;

constexpr char kPlist[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
    "<key>CFBundleVersion</key><string>1.2.3.4</string></dict></plist>";

// Writes the low `width` bytes of `value` at `at`. The string grows with NULs when it is too short
// and never shrinks, so fields may be put in any order and untouched ones stay zero. With width 4
// the shifts run 0, 8, 16, 24, so 0xfeedface becomes ce fa ed fe; big-endian they run 24 down to
// 0, and 0xcafebabe becomes ca fe ba be.
void Put(std::string& bytes, size_t at, uint64_t value, size_t width, bool bigEndian = false) {
  if (bytes.size() < at + width) bytes.resize(at + width, '\0');
  for (size_t i = 0; i < width; ++i) {
    const size_t shift = 8 * (bigEndian ? width - 1 - i : i);
    bytes[at + i] = static_cast<char>(value >> shift);
  }
}

// Names fill a 16-byte field padded with NULs, so `name` must not be longer than that. Only
// name.size() bytes are replaced: a shorter name put over a longer one would keep the old tail.
// The tests swap "__TEXT" for "__DATA", which have the same length.
void PutName(std::string& bytes, size_t at, const std::string& name) {
  if (bytes.size() < at + 16) bytes.resize(at + 16, '\0');
  bytes.replace(at, name.size(), name);
}

// A thin 32-bit file: header, one segment command with one section, then the section's bytes.
std::string Thin32(const std::string& plist, const std::string& segment = "__TEXT",
                   const std::string& section = "__info_plist") {
  std::string file;
  Put(file, 0, 0xfeedface, 4);
  Put(file, 16, 1, 4);
  // The 32-bit header takes 28 bytes; the field at 16 set above is its count of load commands.
  const size_t command = 28;
  Put(file, command, 1, 4);
  // The command's size covers its section table: 56 bytes of segment command plus one 68-byte
  // entry, 124 in all.
  Put(file, command + 4, 56 + 68, 4);
  PutName(file, command + 8, segment);
  Put(file, command + 48, 1, 4);
  PutName(file, command + 56, section);
  // 28 + 56 + 68 = 152, the first byte after the section table.
  const size_t data = command + 56 + 68;
  Put(file, command + 56 + 36, plist.size(), 4);
  Put(file, command + 56 + 40, data, 4);
  // The last field put ends at 128, so the rest of the entry is filled up to 152; otherwise the
  // list would not start where the section offset says.
  file.resize(data, '\0');
  return file + plist;
}

// A 64-bit image, section offsets counted from its own start.
std::string Image64(const std::string& plist) {
  std::string image;
  Put(image, 0, 0xfeedfacf, 4);
  // Two load commands: the 24-byte one that has to be stepped over, then the segment.
  Put(image, 16, 2, 4);
  const size_t other = 32;  // a load command that is not a segment
  Put(image, other, 0x2, 4);
  Put(image, other + 4, 24, 4);
  const size_t command = other + 24;
  Put(image, command, 0x19, 4);
  Put(image, command + 4, 72 + 80, 4);
  PutName(image, command + 8, "__TEXT");
  Put(image, command + 64, 1, 4);
  PutName(image, command + 72, "__info_plist");
  // 32 + 24 + 72 + 80 = 208 from the image's start. Inside a universal file whose image begins at
  // 4096, the list therefore lies at 4304.
  const size_t data = command + 72 + 80;
  Put(image, command + 72 + 40, plist.size(), 8);
  Put(image, command + 72 + 48, data, 4);
  image.resize(data, '\0');
  return image + plist;
}

// A universal file whose images start at 4096-byte boundaries.
std::string Universal(const std::vector<std::string>& images) {
  std::string file;
  Put(file, 0, 0xcafebabe, 4, true);
  Put(file, 4, images.size(), 4, true);
  size_t offset = 4096;
  for (size_t i = 0; i < images.size(); ++i) {
    // The table starts after an 8-byte header and has 20 bytes per image, with the offset at 8 and
    // the size at 12. For the first image these are file offsets 16 and 20, which the damage cases
    // patch.
    Put(file, 8 + i * 20 + 8, offset, 4, true);
    Put(file, 8 + i * 20 + 12, images[i].size(), 4, true);
    file.resize(offset, '\0');
    file += images[i];
    // Rounds up to the next multiple of 4096: a file of 4400 bytes gives 8495 / 4096 = 2, so 8192,
    // while 8192 itself stays 8192.
    offset = (file.size() + 4095) / 4096 * 4096;
  }
  return file;
}

// Collects what the reader logs in target_. A failed registration in SetUp skips the test body,
// and TearDown takes the target out again while the member still exists.
class LibraryVersionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tarvo::LogTargetRegistry::GetInstance().AddLogTarget(&target_));
  }
  void TearDown() override { tarvo::LogTargetRegistry::GetInstance().RemoveLogTarget(&target_); }

  // Each call uses the same path, so a test looks at one library at a time and can name that path
  // in the message it expects.
  bool Read(const std::string& bytes, VersionInfo& version) {
    const std::string path = temp_ / "library.dylib";
    WriteFile(path, bytes);
    return FileUtils::GetDynamicLibraryVersion(path, version, &logger_);
  }

  static std::string Text(const VersionInfo& v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch) +
           "." + std::to_string(v.build);
  }

  file_test::TempFolder temp_;
  testing_support::RecordingLogTarget target_{"LibraryVersionTest"};
  tarvo::Logger logger_{"LibraryVersionTest"};
};

TEST_F(LibraryVersionTest, ElfLibraryCarriesItsInfoPlist) {
  VersionInfo version;
  ASSERT_TRUE(
      FileUtils::GetDynamicLibraryVersion(platform::RunningExecutablePath(), version, &logger_));
  EXPECT_EQ("7.8.9.10", Text(version));
  EXPECT_TRUE(target_.Contains("successfully obtained"));
}

TEST_F(LibraryVersionTest, Thin32BitFile) {
  VersionInfo version;
  ASSERT_TRUE(Read(Thin32(kPlist), version));
  EXPECT_EQ("1.2.3.4", Text(version));
  // NUL padding after the list is part of the section.
  ASSERT_TRUE(Read(Thin32(std::string(kPlist) + std::string(8, '\0')), version));

  // The same list under another segment or section name must not be found: both names have to
  // match.
  EXPECT_FALSE(Read(Thin32(kPlist, "__DATA"), version));
  EXPECT_FALSE(Read(Thin32(kPlist, "__TEXT", "__other"), version));
  EXPECT_TRUE(
      target_.Contains("Error Failed to get the dylib " + temp_ / "library.dylib" + "  version"));
}

TEST_F(LibraryVersionTest, Thin64BitFileIsNotRead) {
  VersionInfo version;
  // Image64 is read without trouble inside a universal file in the next test, so the refusal here
  // comes from the missing wrapper and not from the image.
  EXPECT_FALSE(Read(Image64(kPlist), version));
  EXPECT_TRUE(target_.Contains("  version"));
}

TEST_F(LibraryVersionTest, UniversalFileReadsItsFirstImageOnly) {
  VersionInfo version;
  ASSERT_TRUE(Read(Universal({Image64(kPlist)}), version));
  EXPECT_EQ("1.2.3.4", Text(version));
  EXPECT_TRUE(
      target_.Contains("Dynamic library is universal so calling the "
                       "GetUniversalDynamicLibraryVersion method"));
  // These two messages show the walk passing the command that is no segment and then reaching the
  // one that is.
  EXPECT_TRUE(target_.Contains("Type of load command 0x2"));
  EXPECT_TRUE(target_.Contains("Segment loaded: __TEXT and it contains sections: 1"));

  // The second image would give a version, but a first image with the 32-bit magic ends the
  // attempt.
  EXPECT_FALSE(Read(Universal({Thin32(kPlist), Image64(kPlist)}), version));
  EXPECT_TRUE(target_.Contains("magic value of dylib not matched feedface"));
}

// Every number read from the file is checked against its size; counts that promise more than
// the file holds end the walk there.
TEST_F(LibraryVersionTest, DamagedFilesNeverReadOutside) {
  // Offsets in the table below follow the builders. In the thin file the segment command is at 28
  // and its section entry at 28 + 56. In the universal file the image starts at 4096, its segment
  // command at 4096 + 56 and the section entry 72 bytes later.
  const std::string thin = Thin32(kPlist);
  const std::string universal = Universal({Image64(kPlist)});
  struct Case {
    const char* name;
    std::string bytes;
    std::function<void(std::string&)> damage;
    // Expected result of Read. It is true where only a count is overstated: the list is found
    // before the walk runs out of file.
    bool read = false;
  };
  const Case cases[] = {
      {"thin section past the end", thin,
       [](std::string& f) { Put(f, 28 + 56 + 40, 1u << 30, 4); }},
      {"thin section size too large", thin,
       [](std::string& f) { Put(f, 28 + 56 + 36, 0xffffffff, 4); }},
      {"thin command size 0", thin, [](std::string& f) { Put(f, 28 + 4, 0, 4); }},
      {"thin command past the end", thin, [](std::string& f) { Put(f, 28 + 4, 1u << 30, 4); }},
      {"thin too many sections", thin, [](std::string& f) { Put(f, 28 + 48, 1000000, 4); }, true},
      {"thin too many commands", thin, [](std::string& f) { Put(f, 16, 0xffffffff, 4); }, true},
      {"thin commands but no plist", thin,
       [](std::string& f) {
         // With the segment renamed nothing matches, so the walk goes on past the one real command
         // and has to stop at the end of the file.
         Put(f, 16, 0xffffffff, 4);
         PutName(f, 28 + 8, "__DATA");
       }},
      {"thin truncated header", "\xce\xfa\xed\xfe", nullptr},
      // The section table is the end of the file: cut inside an entry, or claiming entries and
      // data that are not there.
      {"thin section table cut at the end of the file", thin,
       [](std::string& f) { f.resize(28 + 56 + 40); }},
      {"thin section table ends the file", thin,
       [](std::string& f) {
         // Two entries are claimed, but the file ends at 152 after the first, which is also where
         // that entry says its data begins.
         Put(f, 28 + 48, 2, 4);
         f.resize(28 + 56 + 68);
       }},
      {"fat section table cut at the end of the file", universal,
       [](std::string& f) { f.resize(4096 + 56 + 72 + 30); }},
      {"fat image past the end", universal,
       [](std::string& f) { Put(f, 16, 0xfffffff0, 4, true); }},
      {"fat truncated", "\xca\xfe\xba\xbe", nullptr},
      {"fat section offset past the end", universal,
       [](std::string& f) { Put(f, 4096 + 56 + 72 + 48, 0xffffffff, 4); }},
      {"fat section size wraps", universal,
       [](std::string& f) { Put(f, 4096 + 56 + 72 + 40, UINT64_MAX, 8); }},
      {"fat command size 0", universal, [](std::string& f) { Put(f, 4096 + 36, 0, 4); }},
      {"fat too many sections", universal,
       [](std::string& f) { Put(f, 4096 + 56 + 64, 0xffffffff, 4); }, true},
      {"fat too many commands, no plist", universal,
       [](std::string& f) {
         // Patches the command count of the image inside the universal file, not the image count
         // of the outer table.
         Put(f, 4096 + 16, 0xffffffff, 4);
         PutName(f, 4096 + 56 + 8, "__DATA");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Damage works on a copy, as the table is const. The truncated cases have no damage function
    // because their bytes are already the bad input.
    std::string bytes = c.bytes;
    if (c.damage) c.damage(bytes);
    VersionInfo version;
    EXPECT_EQ(c.read, Read(bytes, version));
  }
}

TEST_F(LibraryVersionTest, FilesThatCannotBeMapped) {
  VersionInfo version;
  EXPECT_FALSE(FileUtils::GetDynamicLibraryVersion(temp_ / "missing", version, &logger_));
  EXPECT_TRUE(target_.Contains("Error Failed open the dylib " + temp_ / "missing" +
                               " while getting its version"));
  // An empty file can be opened but not mapped, since a mapping needs a length above zero; this
  // reaches the second error message.
  EXPECT_FALSE(Read("", version));
  EXPECT_TRUE(target_.Contains("Error Failed map the dylib"));
  // The logger may be left out, and a failure must then still be reported through the result.
  EXPECT_FALSE(FileUtils::GetDynamicLibraryVersion(temp_ / "missing", version));
}

TEST_F(LibraryVersionTest, ListWithoutBundleVersionIsNoVersion) {
  VersionInfo version;
  // A readable list is not enough: the first has no CFBundleVersion key, the second has an array
  // where the dictionary should be.
  EXPECT_FALSE(Read(Thin32("<plist version=\"1.0\"><dict><key>CFBundleName</key>"
                           "<string>x</string></dict></plist>"),
                    version));
  EXPECT_FALSE(Read(Thin32("<plist version=\"1.0\"><array/></plist>"), version));
}

}  // namespace
