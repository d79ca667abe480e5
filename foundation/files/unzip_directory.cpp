/*
 * Finds the central directory of a zip file and turns the position of a central record into the
 * file offset of the entry's local header. Open checks the file and lets ReadEndRecords work out
 * the directory offset and how many bytes stand in front of the archive; LocalHeaderOffset adds
 * that number to positions counted from the archive's start. File contents are read through
 * ReadAt, which checks each range against the size taken when the file was opened.
 */
#include "foundation/files/unzip_directory.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kEndRecordSignature = 0x06054b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kZip64EndRecordSignature = 0x06064b50;
constexpr uint32_t kCentralRecordSignature = 0x02014b50;
constexpr size_t kEndRecordSize = 22;
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kZip64EndRecordSize = 56;
constexpr size_t kCentralRecordSize = 46;
constexpr uint64_t kMaxCommentSize = 0xffff;
constexpr uint32_t kZip64Marker32 = 0xffffffff;
constexpr uint16_t kZip64ExtraId = 0x0001;

// Zip numbers are little-endian. Putting them together from bytes works at odd addresses and on
// any host; the caller must have checked that the bytes are there.
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t Le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint64_t Le64(const unsigned char* p) {
  return static_cast<uint64_t>(Le32(p)) | static_cast<uint64_t>(Le32(p + 4)) << 32;
}

}  // namespace

bool UnzipDirectoryReader::Open(const std::string& path) {
  Close();
  ScopedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  // Only a regular file has a size that can serve as the limit for later reads.
  if (!fd.IsValid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  fd_ = std::move(fd);
  fileSize_ = static_cast<uint64_t>(st.st_size);
  if (!ReadEndRecords()) {
    Close();
    return false;
  }
  return true;
}

void UnzipDirectoryReader::Close() {
  fd_.Reset();
  fileSize_ = centralDirectoryOffset_ = bytesBeforeArchive_ = 0;
}

bool UnzipDirectoryReader::ReadAt(uint64_t position, void* buffer, size_t size) const {
  // Comparing with the rest of the file avoids position + size, which could wrap. In a file of 100
  // bytes, position 90 with size 20 is refused because only 10 remain.
  if (position > fileSize_ || size > fileSize_ - position) return false;
  auto* out = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    ssize_t got = ::pread(fd_.Get(), out, size, static_cast<off_t>(position));
    // A short read goes on with the rest. A result of 0 means that the file ended early, for
    // instance because it shrank after Open, and fails like an error.
    if (got <= 0) return false;
    out += got;
    size -= static_cast<size_t>(got);
    position += static_cast<uint64_t>(got);
  }
  return true;
}

// The zip library takes the last end record in the file's tail and, when a zip64 locator stands
// right before it, the zip64 record; the gap between where the directory should end and where
// that record lies is data in front of the archive.
bool UnzipDirectoryReader::ReadEndRecords() {
  if (fileSize_ < kEndRecordSize) return false;
  // The record is 22 bytes followed by a comment of at most 65535, so it must start within the
  // last 65557 bytes.
  const uint64_t tailSize = std::min<uint64_t>(fileSize_, kEndRecordSize + kMaxCommentSize);
  std::vector<unsigned char> tail(tailSize);
  const uint64_t tailStart = fileSize_ - tailSize;
  if (!ReadAt(tailStart, tail.data(), tail.size())) return false;

  size_t found = tail.size();
  // Searches backwards from the last place where a whole record still fits, so the last signature
  // wins. A tail of exactly 22 bytes tries index 0 only.
  for (size_t i = tail.size() - kEndRecordSize + 1; i-- > 0;) {
    if (Le32(&tail[i]) == kEndRecordSignature) {
      found = i;
      break;
    }
  }
  if (found == tail.size()) return false;
  const unsigned char* end = &tail[found];
  const uint64_t endPosition = tailStart + found;

  uint64_t recordPosition = endPosition;
  uint64_t directorySize = Le32(end + 12);
  uint64_t directoryOffset = Le32(end + 16);
  unsigned char locator[kZip64LocatorSize];
  // Without a locator the 32-bit values above stand; its absence is no error.
  if (endPosition >= kZip64LocatorSize &&
      ReadAt(endPosition - kZip64LocatorSize, locator, sizeof(locator)) &&
      Le32(locator) == kZip64LocatorSignature) {
    recordPosition = Le64(locator + 8);
    unsigned char record[kZip64EndRecordSize];
    // A locator that leads to no valid record fails the whole file instead of falling back to the
    // 32-bit values.
    if (!ReadAt(recordPosition, record, sizeof(record)) ||
        Le32(record) != kZip64EndRecordSignature) {
      return false;
    }
    directorySize = Le64(record + 40);
    directoryOffset = Le64(record + 48);
  }
  // The order matters: the first test keeps the subtraction in the second from wrapping, and both
  // together keep the one below from doing so.
  if (directoryOffset > recordPosition || directorySize > recordPosition - directoryOffset) {
    return false;
  }
  centralDirectoryOffset_ = directoryOffset;
  // The directory should end where the record begins. With the record at 1500, offset 1000 and
  // size 200, 300 bytes stand in front.
  bytesBeforeArchive_ = recordPosition - directoryOffset - directorySize;
  return true;
}

bool UnzipDirectoryReader::LocalHeaderOffset(uint64_t recordPosition, uint64_t& offset) const {
  if (!isOpen() || recordPosition > UINT64_MAX - bytesBeforeArchive_) return false;
  const uint64_t position = recordPosition + bytesBeforeArchive_;
  unsigned char record[kCentralRecordSize];
  // The signature shows that the position really leads to a central record before its fields are
  // used.
  if (!ReadAt(position, record, sizeof(record)) || Le32(record) != kCentralRecordSignature) {
    return false;
  }
  uint64_t localOffset = Le32(record + 42);
  if (localOffset == kZip64Marker32) {
    // The zip64 extra block lists only the fields whose 32-bit slot holds the marker, in order:
    // uncompressed size, compressed size, local header offset.
    std::vector<unsigned char> extra(Le16(record + 30));
    // The extra data follows the 46 fixed bytes and the name, so a name of 10 bytes puts it at
    // position + 56.
    if (!ReadAt(position + kCentralRecordSize + Le16(record + 28), extra.data(), extra.size())) {
      return false;
    }
    bool found = false;
    for (size_t at = 0; at + 4 <= extra.size() && !found;) {
      const uint16_t id = Le16(&extra[at]);
      const size_t size = Le16(&extra[at + 2]);
      at += 4;
      // A block that claims more than is left makes the extra data unusable.
      if (size > extra.size() - at) return false;
      if (id == kZip64ExtraId) {
        // The offset comes after whichever sizes are present: at 16 when both size slots hold the
        // marker, at 8 when one does, at 0 when neither does.
        size_t field = (Le32(record + 24) == kZip64Marker32 ? 8 : 0) +
                       (Le32(record + 20) == kZip64Marker32 ? 8 : 0);
        if (field + 8 > size) return false;
        localOffset = Le64(&extra[at + field]);
        found = true;
      }
      at += size;
    }
    if (!found) return false;
  }
  if (localOffset > UINT64_MAX - bytesBeforeArchive_) return false;
  offset = localOffset + bytesBeforeArchive_;
  return true;
}
