/*
 * Finds the central directory of a zip archive from its end records, parses its records and works
 * out where each entry's data lies. Open must succeed first; ReadEntries then walks the records,
 * refuses archives whose entries overlap, and leaves the sorted header offsets and the set of
 * replaced records that DataOffset and IsReplaced draw on. File contents are read through ReadAt,
 * which bounds each read by the size taken at Open. Record positions leave out the data in front
 * of the archive, while local header offsets include it, so the two must not be mixed.
 */
#include "foundation/archive/unzip_directory.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/archive/unzip_safe_path.h"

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
// Larger than the largest central record, so a record never needs more than one read.
constexpr size_t kListChunk = 1 << 20;
constexpr size_t kMaxNameInMessage = 1024;

uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Each byte is widened before its shift: a plain int would be shifted into its sign bit when the
// top byte is 0x80 or more.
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
  fileSize_ = centralDirectoryOffset_ = bytesBeforeArchive_ = directoryEnd_ = entryCount_ = 0;
  headerOffsets_.clear();
  replaced_.clear();
}

bool UnzipDirectoryReader::ReadAt(uint64_t position, void* buffer, size_t size) const {
  // Subtracting instead of adding keeps a huge position from wrapping: with a 100-byte file,
  // position 90 allows a size of up to 10, and position 100 only 0.
  if (position > fileSize_ || size > fileSize_ - position) return false;
  auto* out = static_cast<unsigned char*>(buffer);
  // pread may return fewer bytes than asked, so the loop goes on until the request is filled; a
  // return of 0, as when the file has shrunk since Open, counts as failure.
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
  // The end record can be followed only by its comment, so the last 22 + 65535 = 65557 bytes are
  // enough to search.
  const uint64_t tailSize = std::min<uint64_t>(fileSize_, kEndRecordSize + kMaxCommentSize);
  std::vector<unsigned char> tail(tailSize);
  const uint64_t tailStart = fileSize_ - tailSize;
  if (!ReadAt(tailStart, tail.data(), tail.size())) return false;

  size_t found = tail.size();
  // Starts at the last place where a whole record fits, and i-- > 0 lets the unsigned index visit
  // 0 without wrapping. For a 22-byte tail the only candidate is 0.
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
    // From here on the zip64 record ends the directory, so the later checks measure from it and
    // not from the old end record. Its offset is used as it stands, with no allowance for data in
    // front.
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
  directoryEnd_ = recordPosition;
  // With the end record at 1500, a directory size of 300 and a stated offset of 1000, the
  // directory really starts at 1200 and 200 bytes lie in front.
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
  if (!ReadAt(position, head, headSize)) return false;
  size_t size = 0;
  const Parse parsed = ParseRecord(head, headSize, record, size);
  // A second read is worth it only when the fixed part is there to tell the whole length.
  if (parsed != Parse::kTooShort || headSize < kCentralRecordSize) return parsed == Parse::kRecord;
  const size_t whole =
      kCentralRecordSize + size_t{Le16(head + 28)} + Le16(head + 30) + Le16(head + 32);
  std::vector<unsigned char> bytes(whole);
  return ReadAt(position, bytes.data(), bytes.size()) &&
         ParseRecord(bytes.data(), bytes.size(), record, size) == Parse::kRecord;
}

// Leaves the record untouched and returns kTooShort until the whole of it is within the available
// bytes, so the caller can load more and call again. kBad is final and may leave the record half
// filled.
UnzipDirectoryReader::Parse UnzipDirectoryReader::ParseRecord(const unsigned char* data,
                                                              size_t available,
                                                              UnzipCentralRecord& record,
                                                              size_t& size) const {
  if (available < kCentralRecordSize) return Parse::kTooShort;
  if (Le32(data) != kCentralRecordSignature) return Parse::kBad;
  const unsigned char* fixed = data;
  const size_t nameSize = Le16(fixed + 28);
  const size_t extraSize = Le16(fixed + 30);
  const size_t commentSize = Le16(fixed + 32);
  size = kCentralRecordSize + nameSize + extraSize + commentSize;
  if (available < size) return Parse::kTooShort;
  const char* variable = reinterpret_cast<const char*>(data + kCentralRecordSize);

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
  record.name.assign(variable, nameSize);
  record.comment.assign(variable + nameSize + extraSize, commentSize);

  // The zip64 block lists only the fields whose 32-bit slot holds the marker, in this order.
  uint64_t* const wide[] = {&record.uncompressedSize, &record.compressedSize, &localOffset};
  const auto* extra = reinterpret_cast<const unsigned char*>(variable) + nameSize;
  for (size_t at = 0; at + 4 <= extraSize;) {
    const uint16_t id = Le16(extra + at);
    const size_t fieldSize = Le16(extra + at + 2);
    at += 4;
    if (fieldSize > extraSize - at) return Parse::kBad;
    if (id == kZip64ExtraId) {
      size_t field = 0;
      for (uint64_t* value : wide) {
        // A field without the marker takes no room in the block. If only the uncompressed size and
        // the offset are marked, they come from bytes 0 to 7 and 8 to 15, and a block shorter than
        // 16 is refused.
        if (*value != kZip64Marker32) continue;
        if (field + 8 > fieldSize) return Parse::kBad;
        *value = Le64(extra + at + field);
        field += 8;
      }
      break;
    }
    at += fieldSize;
  }
  for (const uint64_t* value : wide) {
    if (*value == kZip64Marker32) return Parse::kBad;  // the marker without its zip64 value
  }
  // The stored offset counts from the archive's start; adding the data in front turns it into a
  // file offset, and must not wrap.
  if (localOffset > UINT64_MAX - bytesBeforeArchive_) return Parse::kBad;
  record.localHeaderOffset = localOffset + bytesBeforeArchive_;
  return Parse::kRecord;
}

bool UnzipDirectoryReader::ReadEntries(std::string& error) {
  headerOffsets_.clear();
  replaced_.clear();
  if (!isOpen()) return false;
  // Where each entry lies at the least: its local header with the central record's name, and
  // its data.
  struct Extent {
    uint64_t start = 0;
    uint64_t end = 0;
    uint64_t recordPosition = 0;
  };
  std::vector<Extent> extents;
  // The claimed count can be any 64-bit number, so the reservation is capped by how many 46-byte
  // records fit in the directory.
  extents.reserve(static_cast<size_t>(
      std::min<uint64_t>(entryCount_, (directoryEnd_ - centralDirectoryFileOffset()) /
                                          kCentralRecordSize)));
  std::unordered_map<std::string, uint64_t> lastOfName;
  std::vector<unsigned char> buffer;
  uint64_t bufferAt = 0;
  uint64_t position = centralDirectoryOffset_;
  for (uint64_t index = 0; index < entryCount_; ++index) {
    const uint64_t at = position + bytesBeforeArchive_;
    UnzipCentralRecord record;
    size_t size = 0;
    Parse parsed = Parse::kTooShort;
    // Tries the bytes already loaded first. When the record is cut off at the buffer's end, the
    // next block reloads from the record's own start, so no record is pieced together from two
    // reads.
    if (at >= bufferAt && at - bufferAt <= buffer.size()) {
      const size_t offset = static_cast<size_t>(at - bufferAt);
      parsed = ParseRecord(buffer.data() + offset, buffer.size() - offset, record, size);
    }
    if (parsed == Parse::kTooShort && at < directoryEnd_) {
      buffer.resize(static_cast<size_t>(std::min<uint64_t>(kListChunk, directoryEnd_ - at)));
      bufferAt = at;
      parsed = ReadAt(at, buffer.data(), buffer.size())
                   ? ParseRecord(buffer.data(), buffer.size(), record, size)
                   : Parse::kBad;
    }
    if (parsed != Parse::kRecord) {
      error = "central directory record " + std::to_string(index + 1) + " of " +
              std::to_string(entryCount_) + " cannot be read";
      return false;
    }
    // The end stays at UINT64_MAX when the sum would overflow, so such an entry counts as endless
    // instead of wrapping round to a small end.
    Extent extent{record.localHeaderOffset, UINT64_MAX, position};
    const uint64_t headerSize = kLocalHeaderSize + record.name.size();
    if (extent.start <= UINT64_MAX - headerSize &&
        record.compressedSize <= UINT64_MAX - headerSize - extent.start) {
      extent.end = extent.start + headerSize + record.compressedSize;
    }
    extents.push_back(extent);

    // Names are compared in the shape ReadCurrentEntry gives them, cut at the first NUL and with
    // forward slashes, so different spellings of one path count as the same name.
    std::string name = record.name.substr(0, record.name.find('\0'));
    std::replace(name.begin(), name.end(), '\\', '/');
    std::vector<std::string> components;
    if (UnzipSafePath::SplitEntryName(name, components) && !components.empty()) {
      const auto [earlier, first] =
          lastOfName.try_emplace(UnzipSafePath::Join(components, components.size()), position);
      if (!first) {
        // With one name at positions 0, 60 and 120, first 0 and then 60 go into the set, and 120
        // stays as the winner.
        replaced_.insert(earlier->second);
        earlier->second = position;
      }
    }
    position += size;
  }

  std::stable_sort(extents.begin(), extents.end(),
                   [](const Extent& a, const Extent& b) { return a.start < b.start; });
  const uint64_t directoryAt = centralDirectoryFileOffset();
  for (size_t i = 0; i < extents.size(); ++i) {
    const Extent& entry = extents[i];
    const uint64_t limit = i + 1 < extents.size() ? extents[i + 1].start : directoryAt;
    // A header at 0 with a 5-byte name and 100 data bytes ends at 135: a next header at 135
    // passes, one at 134 is refused.
    if (entry.end <= limit) continue;
    if (i + 1 == extents.size()) {
      error = "the entry '" + NameAt(entry.recordPosition) + "' at offset " +
              std::to_string(entry.start) + " runs past the end of the entries at offset " +
              std::to_string(directoryAt) + ", where the central directory begins";
    } else if (entry.start == limit) {
      error = "the entries '" + NameAt(entry.recordPosition) + "' and '" +
              NameAt(extents[i + 1].recordPosition) + "' share the local header at offset " +
              std::to_string(entry.start);
    } else {
      error = "the entry '" + NameAt(entry.recordPosition) + "' at offset " +
              std::to_string(entry.start) + " overlaps the entry '" +
              NameAt(extents[i + 1].recordPosition) + "' at offset " + std::to_string(limit);
    }
    replaced_.clear();
    return false;
  }
  headerOffsets_.reserve(extents.size());
  for (const Extent& entry : extents) headerOffsets_.push_back(entry.start);
  return true;
}

std::string UnzipDirectoryReader::NameAt(uint64_t recordPosition) const {
  UnzipCentralRecord record;
  if (!ReadRecord(recordPosition, record)) return "?";
  return record.name.substr(0, std::min(record.name.find('\0'), kMaxNameInMessage));
}

// Strictly above, so that an entry's own offset does not count as its limit. Before ReadEntries
// the list is empty and the central directory is the limit for every entry.
uint64_t UnzipDirectoryReader::NextEntryStart(uint64_t offset) const {
  const auto next = std::upper_bound(headerOffsets_.begin(), headerOffsets_.end(), offset);
  return next != headerOffsets_.end() ? *next : centralDirectoryFileOffset();
}

bool UnzipDirectoryReader::DataOffset(const UnzipCentralRecord& record, uint64_t& offset,
                                      std::string* localExtra) const {
  unsigned char header[kLocalHeaderSize];
  if (!ReadAt(record.localHeaderOffset, header, sizeof(header)) ||
      Le32(header) != kLocalHeaderSignature) {
    return false;
  }
  // The local name and extra lengths may differ from the central ones, so they are taken from this
  // header. For a header at 100 with a 5-byte name and 20 extra bytes, the data begins at 155.
  const uint64_t extraAt = record.localHeaderOffset + kLocalHeaderSize + Le16(header + 26);
  const uint64_t dataAt = extraAt + Le16(header + 28);
  const uint64_t limit = NextEntryStart(record.localHeaderOffset);
  // ReadEntries reckoned without the local extra field, so the real start has to be checked again
  // here.
  if (dataAt > limit || record.compressedSize > limit - dataAt) return false;
  if (localExtra != nullptr) {
    localExtra->assign(Le16(header + 28), '\0');
    if (!ReadAt(extraAt, localExtra->data(), localExtra->size())) return false;
  }
  offset = dataAt;
  return true;
}
