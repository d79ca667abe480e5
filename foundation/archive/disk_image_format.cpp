/*
 * Builds and takes apart an image file made of a data fork, an XML property list and a fixed-size
 * trailer. Writing copies the fork into a temporary file, appends the list and then the trailer
 * that records where both lie, and renames the result into place. Reading starts from the end: the
 * trailer is decoded first, and its fields then steer the range checks and the property list read.
 * Decoding refuses nothing by itself, so a caller has to run CheckDiskImageLayout before relying
 * on the offsets.
 */
#include "foundation/archive/disk_image_format.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/bundle/plist_io.h"
#include "platform/files/file_io.h"
#include "platform/files/scoped_fd.h"

namespace {

constexpr char kSignature[] = "koly";
constexpr uint32_t kVersion = 4;
// Byte positions inside the trailer. The helpers below do not check bounds, so position plus width
// must stay within 512; the last field, 8 bytes at 492, ends at 500.
constexpr size_t kVersionAt = 4;
constexpr size_t kHeaderSizeAt = 8;
constexpr size_t kFlagsAt = 12;
constexpr size_t kDataForkOffsetAt = 24;
constexpr size_t kDataForkLengthAt = 32;
constexpr size_t kSegmentNumberAt = 56;
constexpr size_t kSegmentCountAt = 60;
constexpr size_t kXmlOffsetAt = 216;
constexpr size_t kXmlLengthAt = 224;
constexpr size_t kImageVariantAt = 488;
constexpr size_t kSectorCountAt = 492;
constexpr uint32_t kFlattenedFlag = 1;

using TrailerBytes = std::array<uint8_t, kDiskImageTrailerSize>;

// Takes the most significant byte first, so the bytes 01 02 give 0x0102. A width above 8 would
// shift the leading bytes out.
uint64_t ReadBigEndian(const TrailerBytes& bytes, size_t at, size_t width) {
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) value = (value << 8) | bytes[at + i];
  return value;
}

void WriteBigEndian(TrailerBytes& bytes, size_t at, size_t width, uint64_t value) {
  // Runs from the last byte back, so the low byte lands at the highest position. Bits that do not
  // fit in `width` bytes are dropped.
  for (size_t i = width; i > 0; --i) {
    bytes[at + i - 1] = static_cast<uint8_t>(value & 0xff);
    value >>= 8;
  }
}

bool ReadFullyAt(int fd, uint8_t* buffer, size_t length, uint64_t offset) {
  while (length > 0) {
    // pread leaves the descriptor's file position alone, and the loop picks up after short reads.
    const ssize_t count = pread(fd, buffer, length, static_cast<off_t>(offset));
    if (count < 0 && errno == EINTR) continue;
    // A count of 0 is the end of the file; with bytes still wanted, that is a failure too.
    if (count <= 0) return false;
    buffer += count;
    length -= static_cast<size_t>(count);
    offset += static_cast<uint64_t>(count);
  }
  return true;
}

// Appends the whole file at `path` to `out`; the number of bytes copied goes to `copied`.
bool CopyFileInto(const std::string& path, int out, uint64_t& copied) {
  const ScopedFd in(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.IsValid()) return false;
  std::vector<char> buffer(1 << 16);
  copied = 0;
  for (;;) {
    const ssize_t count = read(in.Get(), buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return false;
    if (count == 0) return true;
    if (!platform::WriteAll(out, std::string_view(buffer.data(), static_cast<size_t>(count)))) {
      return false;
    }
    // Counted only after the write succeeded, because WriteDiskImage uses this total as the fork
    // length and the list offset.
    copied += static_cast<uint64_t>(count);
  }
}

// Reads errno as it stands now, so WriteDiskImage calls it before unlink, which could replace the
// value.
std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

TrailerBytes EncodeDiskImageTrailer(const DiskImageTrailer& trailer) {
  // Zero-filled first, so the positions no field covers have a defined value.
  TrailerBytes bytes{};
  std::memcpy(bytes.data(), kSignature, 4);
  WriteBigEndian(bytes, kVersionAt, 4, kVersion);
  WriteBigEndian(bytes, kHeaderSizeAt, 4, kDiskImageTrailerSize);
  WriteBigEndian(bytes, kFlagsAt, 4, kFlattenedFlag);
  WriteBigEndian(bytes, kDataForkOffsetAt, 8, trailer.dataForkOffset);
  WriteBigEndian(bytes, kDataForkLengthAt, 8, trailer.dataForkLength);
  WriteBigEndian(bytes, kSegmentNumberAt, 4, 1);
  WriteBigEndian(bytes, kSegmentCountAt, 4, 1);
  WriteBigEndian(bytes, kXmlOffsetAt, 8, trailer.xmlOffset);
  WriteBigEndian(bytes, kXmlLengthAt, 8, trailer.xmlLength);
  WriteBigEndian(bytes, kImageVariantAt, 4, 1);
  // Rounds up to whole 512-byte sectors: 1000 bytes give 1511 / 512 = 2, and 1024 bytes also give
  // 2.
  WriteBigEndian(bytes, kSectorCountAt, 8, (trailer.dataForkLength + 511) / 512);
  return bytes;
}

DiskImageTrailer DecodeDiskImageTrailer(const TrailerBytes& bytes) {
  DiskImageTrailer trailer;
  // All three must match. The offsets below are copied even when they do not, so hasSignature is
  // the only sign of a foreign trailer.
  trailer.hasSignature = std::memcmp(bytes.data(), kSignature, 4) == 0 &&
                         ReadBigEndian(bytes, kVersionAt, 4) == kVersion &&
                         ReadBigEndian(bytes, kHeaderSizeAt, 4) == kDiskImageTrailerSize;
  trailer.dataForkOffset = ReadBigEndian(bytes, kDataForkOffsetAt, 8);
  trailer.dataForkLength = ReadBigEndian(bytes, kDataForkLengthAt, 8);
  trailer.xmlOffset = ReadBigEndian(bytes, kXmlOffsetAt, 8);
  trailer.xmlLength = ReadBigEndian(bytes, kXmlLengthAt, 8);
  return trailer;
}

bool IsRangeInside(uint64_t offset, uint64_t length, uint64_t size) {
  // The sum offset + length is never formed, as it could wrap: UINT64_MAX + 2 becomes 1. The first
  // test keeps size - offset from going below zero. An empty range at offset == size counts as
  // inside.
  return offset <= size && length <= size - offset;
}

bool ReadDiskImageTrailer(int fd, uint64_t fileSize, DiskImageTrailer& trailer) {
  // Keeps the offset subtraction below from wrapping.
  if (fileSize < kDiskImageTrailerSize) return false;
  TrailerBytes bytes{};
  if (!ReadFullyAt(fd, bytes.data(), bytes.size(), fileSize - kDiskImageTrailerSize)) return false;
  // Reached only after a full read, so a failure leaves the caller's trailer as it was. True does
  // not mean that the signature matched.
  trailer = DecodeDiskImageTrailer(bytes);
  return true;
}

bool ReadDiskImagePropertyList(int fd, uint64_t fileSize, const DiskImageTrailer& trailer,
                               std::string& text) {
  // Both tests come before the buffer is allocated, so a length from the file cannot ask for more
  // than the cap. The range is held against the whole file here; CheckDiskImageLayout is stricter
  // and keeps the list out of the trailer.
  if (!IsRangeInside(trailer.xmlOffset, trailer.xmlLength, fileSize) ||
      trailer.xmlLength > kMaxDiskImagePropertyListSize) {
    return false;
  }
  std::string bytes(static_cast<size_t>(trailer.xmlLength), '\0');
  if (!ReadFullyAt(fd, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), trailer.xmlOffset)) {
    return false;
  }
  const size_t nul = bytes.find('\0');
  if (nul != std::string::npos) bytes.resize(nul);
  // Assigned last, so `text` is unchanged on failure.
  text = std::move(bytes);
  return true;
}

bool CheckDiskImageLayout(const DiskImageTrailer& trailer, uint64_t fileSize, std::string& reason) {
  if (!trailer.hasSignature || fileSize < kDiskImageTrailerSize) {
    reason = "no image trailer";
    return false;
  }
  // The bytes before the trailer, 1000 for a file of 1512. The size test above keeps this from
  // wrapping.
  const uint64_t body = fileSize - kDiskImageTrailerSize;
  if (trailer.dataForkOffset != 0 || trailer.dataForkLength == 0 ||
      !IsRangeInside(0, trailer.dataForkLength, body)) {
    reason = "data fork outside the image";
    return false;
  }
  // With the fork fixed at offset 0, its length is also its end. The list may start right there or
  // after a gap, but not earlier.
  if (trailer.xmlOffset < trailer.dataForkLength ||
      !IsRangeInside(trailer.xmlOffset, trailer.xmlLength, body) ||
      trailer.xmlLength > kMaxDiskImagePropertyListSize) {
    reason = "property list outside the image";
    return false;
  }
  return true;
}

std::string StandardizedImagePath(const std::string& path) {
  std::error_code error;
  std::filesystem::path standard = std::filesystem::weakly_canonical(path, error);
  // The fallback works on the text alone, so links stay unresolved.
  if (error) standard = std::filesystem::path(path).lexically_normal();
  std::string text = standard.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

bool WriteDiskImage(const std::string& imagePath, const std::string& dataForkPath,
                    const platform::PlistValue& properties, std::string& error) {
  // Placed beside the target, so the rename stays within one directory. mkostemp overwrites the X
  // characters in this string, which then holds the real name for rename and unlink.
  std::string temporary = imagePath + ".XXXXXX";
  const ScopedFd out(mkostemp(temporary.data(), O_CLOEXEC));
  if (!out.IsValid()) {
    error = ErrnoText(imagePath);
    return false;
  }
  DiskImageTrailer trailer;
  bool written = CopyFileInto(dataForkPath, out.Get(), trailer.dataForkLength);
  if (!written) error = ErrnoText(dataForkPath);
  if (written) {
    const std::string xml = platform::WritePropertyList(properties);
    // The fork starts at 0, so a 7-byte fork puts the list at offset 7.
    trailer.xmlOffset = trailer.dataForkLength;
    trailer.xmlLength = xml.size();
    const TrailerBytes bytes = EncodeDiskImageTrailer(trailer);
    const std::string_view trailerText(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The order matters. mkostemp creates a file only its owner can use, hence fchmod; fsync comes
    // before rename so that the final name does not appear ahead of the content; and a failed step
    // skips the ones after it.
    written = platform::WriteAll(out.Get(), xml) && platform::WriteAll(out.Get(), trailerText) &&
              fchmod(out.Get(), 0644) == 0 && fsync(out.Get()) == 0 &&
              rename(temporary.c_str(), imagePath.c_str()) == 0;
    if (!written) error = ErrnoText(imagePath);
  }
  // Because rename is the last step, a failure means the temporary name still exists and has to
  // go.
  if (!written) unlink(temporary.c_str());
  return written;
}
