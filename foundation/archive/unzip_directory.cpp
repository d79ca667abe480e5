#include "foundation/archive/unzip_directory.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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
constexpr size_t kUsualVariableSize = 210;
constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr size_t kLocalHeaderSize = 30;
constexpr uint64_t kMaxCommentSize = 0xffff;
constexpr uint32_t kZip64Marker32 = 0xffffffff;
constexpr uint16_t kZip64ExtraId = 0x0001;

uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t Le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint64_t Le64(const unsigned char* p) {
  return static_cast<uint64_t>(Le32(p)) | static_cast<uint64_t>(Le32(p + 4)) << 32;
}

}  // namespace

bool UnzipDirectoryReader::Open(const std::string& path, std::string& error) {
  Close();
  ScopedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!fd.IsValid() || ::fstat(fd.Get(), &st) != 0) {
    error = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "not a regular file";
    return false;
  }
  fd_ = std::move(fd);
  fileSize_ = static_cast<uint64_t>(st.st_size);
  if (!ReadEndRecords()) {
    error = "no zip end of central directory record, or one that points outside the file";
    Close();
    return false;
  }
  return true;
}

void UnzipDirectoryReader::Close() {
  fd_.Reset();
  fileSize_ = centralDirectoryOffset_ = bytesBeforeArchive_ = entryCount_ = 0;
}

bool UnzipDirectoryReader::ReadAt(uint64_t position, void* buffer, size_t size) const {
  if (position > fileSize_ || size > fileSize_ - position) return false;
  auto* out = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    ssize_t got = ::pread(fd_.Get(), out, size, static_cast<off_t>(position));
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
  const uint64_t tailSize = std::min<uint64_t>(fileSize_, kEndRecordSize + kMaxCommentSize);
  std::vector<unsigned char> tail(tailSize);
  const uint64_t tailStart = fileSize_ - tailSize;
  if (!ReadAt(tailStart, tail.data(), tail.size())) return false;

  size_t found = tail.size();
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
  uint64_t entryCount = Le16(end + 10);
  unsigned char locator[kZip64LocatorSize];
  if (endPosition >= kZip64LocatorSize &&
      ReadAt(endPosition - kZip64LocatorSize, locator, sizeof(locator)) &&
      Le32(locator) == kZip64LocatorSignature) {
    recordPosition = Le64(locator + 8);
    unsigned char record[kZip64EndRecordSize];
    if (!ReadAt(recordPosition, record, sizeof(record)) ||
        Le32(record) != kZip64EndRecordSignature) {
      return false;
    }
    entryCount = Le64(record + 32);
    directorySize = Le64(record + 40);
    directoryOffset = Le64(record + 48);
  }
  if (directoryOffset > recordPosition || directorySize > recordPosition - directoryOffset) {
    return false;
  }
  centralDirectoryOffset_ = directoryOffset;
  entryCount_ = entryCount;
  bytesBeforeArchive_ = recordPosition - directoryOffset - directorySize;
  return true;
}

bool UnzipDirectoryReader::ReadRecord(uint64_t recordPosition, UnzipCentralRecord& record) const {
  if (!isOpen() || recordPosition > UINT64_MAX - bytesBeforeArchive_) return false;
  const uint64_t position = recordPosition + bytesBeforeArchive_;
  // Most records fit in one read of the fixed part and a little more.
  unsigned char head[kCentralRecordSize + kUsualVariableSize];
  const size_t headSize = static_cast<size_t>(std::min<uint64_t>(
      sizeof(head), position <= fileSize_ ? fileSize_ - position : 0));
  if (headSize < kCentralRecordSize || !ReadAt(position, head, headSize) ||
      Le32(head) != kCentralRecordSignature) {
    return false;
  }
  const unsigned char* fixed = head;
  const size_t nameSize = Le16(fixed + 28);
  const size_t extraSize = Le16(fixed + 30);
  const size_t commentSize = Le16(fixed + 32);
  std::string variable(nameSize + extraSize + commentSize, '\0');
  const size_t known = std::min(variable.size(), headSize - kCentralRecordSize);
  std::copy_n(head + kCentralRecordSize, known, variable.begin());
  if (!ReadAt(position + kCentralRecordSize + known, variable.data() + known,
              variable.size() - known)) {
    return false;
  }

  record = UnzipCentralRecord();
  record.versionMadeBy = Le16(fixed + 4);
  record.versionNeeded = Le16(fixed + 6);
  record.flags = Le16(fixed + 8);
  record.method = Le16(fixed + 10);
  record.dosDate = Le32(fixed + 12);
  record.crc = Le32(fixed + 16);
  record.compressedSize = Le32(fixed + 20);
  record.uncompressedSize = Le32(fixed + 24);
  record.internalAttributes = Le16(fixed + 36);
  record.externalAttributes = Le32(fixed + 38);
  uint64_t localOffset = Le32(fixed + 42);
  record.name = variable.substr(0, nameSize);
  record.comment = variable.substr(nameSize + extraSize);

  // The zip64 block lists only the fields whose 32-bit slot holds the marker, in this order.
  uint64_t* const wide[] = {&record.uncompressedSize, &record.compressedSize, &localOffset};
  const auto* extra = reinterpret_cast<const unsigned char*>(variable.data()) + nameSize;
  for (size_t at = 0; at + 4 <= extraSize;) {
    const uint16_t id = Le16(extra + at);
    const size_t size = Le16(extra + at + 2);
    at += 4;
    if (size > extraSize - at) return false;
    if (id == kZip64ExtraId) {
      size_t field = 0;
      for (uint64_t* value : wide) {
        if (*value != kZip64Marker32) continue;
        if (field + 8 > size) return false;
        *value = Le64(extra + at + field);
        field += 8;
      }
      break;
    }
    at += size;
  }
  for (const uint64_t* value : wide) {
    if (*value == kZip64Marker32) return false;  // the marker without its zip64 value
  }
  if (localOffset > UINT64_MAX - bytesBeforeArchive_) return false;
  record.localHeaderOffset = localOffset + bytesBeforeArchive_;
  return true;
}

bool UnzipDirectoryReader::DataOffset(const UnzipCentralRecord& record, uint64_t& offset,
                                      std::string* localExtra) const {
  unsigned char header[kLocalHeaderSize];
  if (!ReadAt(record.localHeaderOffset, header, sizeof(header)) ||
      Le32(header) != kLocalHeaderSignature) {
    return false;
  }
  const uint64_t extraAt = record.localHeaderOffset + kLocalHeaderSize + Le16(header + 26);
  const uint64_t dataAt = extraAt + Le16(header + 28);
  const uint64_t directoryAt = centralDirectoryOffset_ + bytesBeforeArchive_;
  if (dataAt > directoryAt || record.compressedSize > directoryAt - dataAt) return false;
  if (localExtra != nullptr) {
    localExtra->assign(Le16(header + 28), '\0');
    if (!ReadAt(extraAt, localExtra->data(), localExtra->size())) return false;
  }
  offset = dataAt;
  return true;
}
