#ifndef FOUNDATION_ARCHIVE_UNZIP_DIRECTORY_H_
#define FOUNDATION_ARCHIVE_UNZIP_DIRECTORY_H_

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/files/scoped_fd.h"

// One central directory record, with the zip64 extra field already applied to the sizes and the
// local header offset.
struct UnzipCentralRecord {
  uint16_t versionMadeBy = 0;
  uint16_t versionNeeded = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t dosDate = 0;  // date in the high half, time in the low half
  uint32_t crc = 0;
  uint64_t compressedSize = 0;
  uint64_t uncompressedSize = 0;
  uint16_t internalAttributes = 0;
  uint32_t externalAttributes = 0;
  uint64_t localHeaderOffset = 0;  // a file offset: data in front of the archive included
  std::string name;                // whole, as stored
  std::string comment;
};

// Reads the archive's own records rather than trusting the zip library with them: the end
// records, each central record (sizes and offsets from the zip64 extra field where the 32-bit
// fields hold the marker), and each local header. Positions of central records are counted as
// the zip library counts them (data in front of the archive excluded); every offset and length
// read from the file is checked against its size before use.
// Thread safety: one thread at a time.
class UnzipDirectoryReader {
 public:
  // False, with `error` set, when the file cannot be read or holds no consistent end record.
  bool Open(const std::string& path, std::string& error);
  void Close();
  bool isOpen() const { return fd_.IsValid(); }
  int fd() const { return fd_.Get(); }

  // The central directory's offset as the end record gives it.
  uint64_t centralDirectoryOffset() const { return centralDirectoryOffset_; }
  // How many entries the end record lists.
  uint64_t entryCount() const { return entryCount_; }
  // Where the central directory begins in the file (data in front of the archive included).
  uint64_t centralDirectoryFileOffset() const {
    return centralDirectoryOffset_ + bytesBeforeArchive_;
  }

  // The record at `recordPosition` (the zip library's position of the current entry).
  bool ReadRecord(uint64_t recordPosition, UnzipCentralRecord& record) const;

  // Reads every central record and checks where the entries lie, sorted by local header offset:
  // each entry's local header, name and data (as long as its central record gives them) end
  // before the next entry's header begins, and the last before the central directory. False,
  // with `error` naming the entries, when two share a header, overlap, or one lies past the
  // archive's data: such an archive can unpack to far more than the file holds. Needs the whole
  // central directory on disk, not the entries.
  bool ReadEntries(std::string& error);
  // After ReadEntries: true when a later record of the same name replaces the record at
  // `recordPosition`, which is then not extracted, so that the last entry of a name wins
  // whichever order entries are written in.
  bool IsReplaced(uint64_t recordPosition) const { return replaced_.count(recordPosition) != 0; }

  // Where the entry's data begins, after its local header; `localExtra` receives the local extra
  // field when given. False when the header is missing or the data would run into the next
  // entry (once ReadEntries has run) or the central directory.
  bool DataOffset(const UnzipCentralRecord& record, uint64_t& offset,
                  std::string* localExtra) const;

  // Reads exactly `size` bytes at file offset `position`.
  bool ReadAt(uint64_t position, void* buffer, size_t size) const;

 private:
  // What ParseRecord made of the bytes it was given.
  enum class Parse { kRecord, kTooShort, kBad };

  bool ReadEndRecords();
  // Parses the record at the start of `data`; `size` receives its length in the file.
  Parse ParseRecord(const unsigned char* data, size_t available, UnzipCentralRecord& record,
                    size_t& size) const;
  // The name of the record at `recordPosition`, for a message.
  std::string NameAt(uint64_t recordPosition) const;
  // The first local header offset above `offset`, else the central directory's.
  uint64_t NextEntryStart(uint64_t offset) const;

  ScopedFd fd_;
  uint64_t fileSize_ = 0;
  uint64_t centralDirectoryOffset_ = 0;
  uint64_t bytesBeforeArchive_ = 0;
  uint64_t directoryEnd_ = 0;  // file offset of the end record that follows the directory
  uint64_t entryCount_ = 0;
  std::vector<uint64_t> headerOffsets_;  // sorted, once ReadEntries has run
  std::unordered_set<uint64_t> replaced_;
};

#endif  // FOUNDATION_ARCHIVE_UNZIP_DIRECTORY_H_
