// Reading a library's version from the property list the library carries in its own file: the
// "__info_plist" section of a Mach-O file's "__TEXT" segment, or the ELF section that
// ZOV_EMBED_INFO_PLIST fills. Every number read from the file is checked against its size.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <span>
#include <string_view>

#include "foundation/files/file_utils.h"
#include "foundation/logging/logger.h"
#include "foundation/text/version_utils.h"
#include "platform/bundle/plist_io.h"
#include "platform/elf/elf_sections.h"
#include "platform/elf/embedded_info_plist.h"
#include "platform/files/scoped_fd.h"

namespace {

constexpr const char* kComponent = "FileUtils";
// Values of the first four bytes read as a little-endian number. A universal file stores its magic
// in big-endian order, ca fe ba be, which reads here as 0xbebafeca; the unswapped form is accepted
// too.
constexpr uint32_t kThin32Magic = 0xfeedface;
constexpr uint32_t kThin64Magic = 0xfeedfacf;
constexpr uint32_t kFatMagic = 0xcafebabe;
constexpr uint32_t kFatMagicSwapped = 0xbebafeca;
constexpr uint32_t kSegmentCommand = 0x1;
constexpr uint32_t kSegment64Command = 0x19;
// Record sizes as stored in the file, with seven four-byte fields in the 32-bit header and eight
// in the 64-bit one. The sections of a segment follow directly after its command.
constexpr uint64_t kThin32HeaderSize = 28;
constexpr uint64_t kThin64HeaderSize = 32;
constexpr uint64_t kSegmentCommandSize = 56;
constexpr uint64_t kSegment64CommandSize = 72;
constexpr uint64_t kSectionSize = 68;
constexpr uint64_t kSection64Size = 80;
// Eight bytes of universal header, then the CPU type and subtype of the first entry at four bytes
// each, put that entry's file offset at 16.
constexpr uint64_t kFatFirstEntryOffsetAt = 16;
constexpr char kTextSegment[] = "__TEXT";
constexpr char kInfoPlistSection[] = "__info_plist";

using Bytes = std::span<const uint8_t>;

// Compares by subtraction, since offset + length could wrap around for large numbers from the
// file. The first test keeps the subtraction itself from wrapping. With 100 bytes, offset 90 and
// length 20, only 10 bytes remain and the answer is false.
bool Inside(Bytes file, uint64_t offset, uint64_t length) {
  return offset <= file.size() && length <= file.size() - offset;
}

// A little-endian number at `at`; the caller has checked that it lies inside the file.
uint64_t Little(Bytes file, uint64_t at, size_t width) {
  // Starts at the highest byte and works down, so the result does not depend on the machine's byte
  // order: cf fa ed fe gives 0xfeedfacf.
  uint64_t value = 0;
  for (size_t i = width; i > 0; --i) value = (value << 8) | file[at + i - 1];
  return value;
}

// Universal headers are big-endian, unlike the fields read with Little: 00 00 40 00 gives 0x4000.
// The caller must have checked that the four bytes are inside the file.
uint32_t Big32(Bytes file, uint64_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = (value << 8) | file[at + i];
  return value;
}

// A 16-byte name field, which is NUL-padded but need not be NUL-terminated.
std::string_view FixedName(Bytes file, uint64_t at) {
  // strnlen stops at 16 for a name that fills its field. All 16 bytes must lie in the file, and
  // the view is good only while the file is mapped.
  const char* start = reinterpret_cast<const char*>(file.data() + at);
  return std::string_view(start, strnlen(start, 16));
}

// The whole file mapped read-only; unmapped and closed with the object.
class MappedFile {
 public:
  MappedFile() = default;
  // A copy would unmap the same memory a second time, so copying is ruled out.
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile() {
    if (data_ != MAP_FAILED) munmap(data_, size_);
  }

  // Meant for one call per object, since a new mapping replaces data_ without releasing an earlier
  // one. Each failing step logs its own message, so callers just return false.
  bool Open(const std::string& path, tarvo::Logger* logger) {
    fd_ = ScopedFd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd_.IsValid()) {
      tarvo::LogTo(logger, tarvo::kLogLevelError, kComponent,
                   "Error Failed open the dylib %s while getting its version", path.c_str());
      return false;
    }
    struct stat status {};
    if (fstat(fd_.Get(), &status) != 0) {
      tarvo::LogTo(logger, tarvo::kLogLevelError, kComponent,
                   "Error Failed to fstat file '%s' while getting its version", path.c_str());
      return false;
    }
    size_ = static_cast<size_t>(status.st_size);
    // mmap rejects a length of zero, so an empty file takes the failure path directly. MAP_FAILED
    // also tells the destructor that there is nothing to unmap.
    data_ = size_ == 0 ? MAP_FAILED : mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_.Get(), 0);
    if (data_ == MAP_FAILED) {
      tarvo::LogTo(logger, tarvo::kLogLevelError, kComponent,
                   "Error Failed map the dylib %s while getting its version", path.c_str());
      return false;
    }
    return true;
  }

  // Valid only after Open has returned true and while this object lives.
  Bytes bytes() const { return Bytes(static_cast<const uint8_t*>(data_), size_); }

 private:
  ScopedFd fd_;
  void* data_ = MAP_FAILED;
  size_t size_ = 0;
};

// The "CFBundleVersion" text of the property list in `bytes` (which may end in NUL padding).
bool VersionFromPropertyList(Bytes bytes, VersionInfo& version) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Without a NUL, find returns npos and substr keeps the whole text.
  text = text.substr(0, text.find('\0'));
  platform::PlistValue info;
  std::string error;
  if (!platform::ReadPropertyList(text, info, error)) return false;
  const platform::PlistValue* bundleVersion = info.find("CFBundleVersion");
  // The key may be absent or hold a value that is not text; both count as having no version.
  if (bundleVersion == nullptr || bundleVersion->string() == nullptr) return false;
  return ParseVersionString(*bundleVersion->string(), version);
}

// The first "__info_plist" section of the "__TEXT" segment of a thin 32-bit file.
bool ReadThin32Version(Bytes file, VersionInfo& version) {
  if (!Inside(file, 0, kThin32HeaderSize)) return false;
  const uint64_t commandCount = Little(file, 16, 4);
  uint64_t at = kThin32HeaderSize;
  // The count comes from the file and may be far too high, so the loop also ends where no further
  // eight-byte command head fits.
  for (uint64_t seen = 0; seen < commandCount && Inside(file, at, 8); ++seen) {
    const uint64_t command = Little(file, at, 4);
    const uint64_t commandSize = Little(file, at + 4, 4);
    // A size below 8 could not even cover the command's own head, and 0 would keep the loop on the
    // same spot. Once the whole command is known to be in the file, the reads inside it need no
    // checks of their own.
    if (commandSize < 8 || !Inside(file, at, commandSize)) return false;
    if (command == kSegmentCommand && commandSize >= kSegmentCommandSize &&
        FixedName(file, at + 8) == kTextSegment) {
      const uint64_t sectionCount = Little(file, at + 48, 4);
      for (uint64_t index = 0; index < sectionCount; ++index) {
        const uint64_t section = at + kSegmentCommandSize + index * kSectionSize;
        // Ends the search at the command's border whatever the section count claims. A command of
        // 192 bytes holds 56 + 2 * 68, so index 2 would start at 192 and is not read.
        if (section + kSectionSize > at + commandSize) break;
        if (FixedName(file, section) != kInfoPlistSection) continue;
        const uint64_t size = Little(file, section + 36, 4);
        const uint64_t offset = Little(file, section + 40, 4);
        // The first matching section decides: if its range or its property list is bad, the result
        // is false and no later section is tried.
        return Inside(file, offset, size) &&
               VersionFromPropertyList(file.subspan(offset, size), version);
      }
    }
    at += commandSize;
  }
  return false;
}

// The section is a span that owns no bytes, so the version is parsed while the file is still
// mapped.
bool ReadElfVersion(Bytes file, VersionInfo& version) {
  Bytes section;
  return platform::FindElfSection(file, ZOV_INFO_PLIST_SECTION, section) &&
         VersionFromPropertyList(section, version);
}

// The first "__info_plist" section of the "__TEXT" segment of the 64-bit image at `image`.
bool ReadImage64Version(Bytes file, uint64_t image, VersionInfo& version, tarvo::Logger* logger) {
  // Relies on the caller having checked that the 32 header bytes at `image` are in the file.
  const uint64_t commandCount = Little(file, image + 16, 4);
  uint64_t at = image + kThin64HeaderSize;
  for (uint64_t seen = 0; seen < commandCount && Inside(file, at, 8); ++seen) {
    const uint64_t command = Little(file, at, 4);
    const uint64_t commandSize = Little(file, at + 4, 4);
    tarvo::LogTo(logger, tarvo::kLogLevelInfo, kComponent, "Type of load command 0x%x",
                 static_cast<unsigned>(command));
    if (commandSize < 8 || !Inside(file, at, commandSize)) return false;
    if (command == kSegment64Command && commandSize >= kSegment64CommandSize) {
      // Copied into a string because the log call below needs a terminating NUL, which a
      // 16-character name lacks.
      const std::string segment(FixedName(file, at + 8));
      const uint64_t sectionCount = Little(file, at + 64, 4);
      tarvo::LogTo(logger, tarvo::kLogLevelInfo, kComponent,
                   "Segment loaded: %s and it contains sections: %d", segment.c_str(),
                   static_cast<int>(sectionCount));
      // The name is tested in the loop condition, so other segments are logged but their sections
      // are not searched.
      for (uint64_t index = 0; segment == kTextSegment && index < sectionCount; ++index) {
        const uint64_t section = at + kSegment64CommandSize + index * kSection64Size;
        if (section + kSection64Size > at + commandSize) break;
        if (FixedName(file, section) != kInfoPlistSection) continue;
        const uint64_t size = Little(file, section + 40, 8);
        // Section offsets count from the start of the image, not of the file: an image at 0x4000
        // with a section at 0x1000 is read at 0x5000. Both parts are 32-bit numbers, so the 64-bit
        // sum cannot overflow.
        const uint64_t offset = image + Little(file, section + 48, 4);
        return Inside(file, offset, size) &&
               VersionFromPropertyList(file.subspan(offset, size), version);
      }
    }
    at += commandSize;
  }
  return false;
}

// Hands `read` back unchanged, so a caller can log and return in one statement.
bool LogResult(bool read, const std::string& path, tarvo::Logger* logger) {
  if (read) {
    tarvo::LogTo(logger, tarvo::kLogLevelInfo, kComponent,
                 "Version for the dylib %s successfully obtained", path.c_str());
  } else {
    tarvo::LogTo(logger, tarvo::kLogLevelError, kComponent,
                 "Error Failed to get the dylib %s  version", path.c_str());
  }
  return read;
}

}  // namespace

bool FileUtils::GetDynamicLibraryVersion(const std::string& path, VersionInfo& version,
                                         tarvo::Logger* logger) {
  bool read = false;
  bool universal = false;
  {
    // The inner block ends the mapping before the universal case maps the same file again, which
    // is why the finding is kept in `universal`.
    MappedFile file;
    if (!file.Open(path, logger)) return false;
    const Bytes bytes = file.bytes();
    // A file shorter than four bytes gets 0, which matches none of the magic numbers.
    const uint64_t magic = Inside(bytes, 0, 4) ? Little(bytes, 0, 4) : 0;
    universal = magic == kFatMagic || magic == kFatMagicSwapped;
    if (magic == kThin32Magic) {
      read = ReadThin32Version(bytes, version);
    } else if (platform::IsElfFile(bytes)) {
      read = ReadElfVersion(bytes, version);
    }
  }
  if (universal) {
    tarvo::LogTo(
        logger, tarvo::kLogLevelInfo, kComponent,
        "Dynamic library is universal so calling the GetUniversalDynamicLibraryVersion method");
    // The called method logs the outcome itself, so LogResult is left out here.
    return GetUniversalDynamicLibraryVersion(path, version, logger);
  }
  return LogResult(read, path, logger);
}

// Looks only at the first image in the file and accepts it only if it is a 64-bit one; further
// entries are not tried.
bool FileUtils::GetUniversalDynamicLibraryVersion(const std::string& path, VersionInfo& version,
                                                  tarvo::Logger* logger) {
  bool read = false;
  {
    MappedFile file;
    if (!file.Open(path, logger)) return false;
    const Bytes bytes = file.bytes();
    const uint64_t image =
        Inside(bytes, kFatFirstEntryOffsetAt, 4) ? Big32(bytes, kFatFirstEntryOffsetAt) : 0;
    // Checks the full 32-byte header and not just the magic, because ReadImage64Version reads the
    // command count without a check. An offset of 0 means that none could be read.
    const uint64_t magic =
        image != 0 && Inside(bytes, image, kThin64HeaderSize) ? Little(bytes, image, 4) : 0;
    if (magic != kThin64Magic) {
      tarvo::LogTo(logger, tarvo::kLogLevelError, kComponent, "magic value of dylib not matched %x",
                   static_cast<unsigned>(magic));
    } else {
      read = ReadImage64Version(bytes, image, version, logger);
    }
  }
  return LogResult(read, path, logger);
}
