#ifndef FOUNDATION_FILES_UNZIP_DIRECTORY_H_
#define FOUNDATION_FILES_UNZIP_DIRECTORY_H_

#include <cstdint>
#include <string>

#include "foundation/files/scoped_fd.h"

// Reads the two archive facts the zip library keeps to itself: where the central directory lies
// and where an entry's local header begins. Positions are counted as the zip library counts them
// (data in front of the archive excluded); every offset and length read from the file is checked
// against its size before use.
// Thread safety: one thread at a time.
class UnzipDirectoryReader {
 public:
  // False when the file cannot be read or holds no consistent end-of-directory record.
  bool Open(const std::string& path);
  void Close();
  bool isOpen() const { return fd_.IsValid(); }

  // The central directory's offset as the end record gives it.
  uint64_t centralDirectoryOffset() const { return centralDirectoryOffset_; }

  // The file offset of the local header of the entry whose central record lies at
  // `recordPosition` (the zip library's position of the current entry).
  bool LocalHeaderOffset(uint64_t recordPosition, uint64_t& offset) const;

 private:
  bool ReadAt(uint64_t position, void* buffer, size_t size) const;
  bool ReadEndRecords();

  ScopedFd fd_;
  uint64_t fileSize_ = 0;
  uint64_t centralDirectoryOffset_ = 0;
  uint64_t bytesBeforeArchive_ = 0;
};

#endif  // FOUNDATION_FILES_UNZIP_DIRECTORY_H_
