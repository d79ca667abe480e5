#ifndef FOUNDATION_ARCHIVE_UNZIP_ENTRY_READER_H_
#define FOUNDATION_ARCHIVE_UNZIP_ENTRY_READER_H_

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/archive/unzip_directory.h"

// Delivers the data of one entry: stored data straight from the archive, deflated data through
// zlib, read in large chunks at the offsets the central directory gives (so entries past 4 GiB
// are reached), decrypted first when the entry carries the zip format's traditional password
// encryption. The reader counts the bytes and computes the CRC-32 itself and checks both against
// the central record: a stream that ends early, one that runs past its size, or a checksum that
// differs is an error.
// Thread safety: one thread at a time.
class UnzipEntryReader {
 public:
  enum class Result { kData, kEnd, kError };

  UnzipEntryReader();
  UnzipEntryReader(const UnzipEntryReader&) = delete;
  UnzipEntryReader& operator=(const UnzipEntryReader&) = delete;
  ~UnzipEntryReader();

  // `password` (may be absent) decrypts an encrypted entry. False with `error` set.
  bool Open(const UnzipDirectoryReader& directory, const UnzipCentralRecord& record,
            const char* password, std::string& error);
  // Up to `size` bytes into `buffer`, `got` of them. kEnd (with nothing delivered) once the
  // entry was read whole and matched its record.
  Result Read(unsigned char* buffer, size_t size, size_t& got, std::string& error);
  void Close();

  // The local header's extra field.
  const std::string& localExtra() const { return localExtra_; }

 private:
  enum class Source { kNone, kStored, kDeflated };

  Result ReadStored(unsigned char* buffer, size_t size, size_t& got, std::string& error);
  Result ReadDeflated(unsigned char* buffer, size_t size, size_t& got, std::string& error);
  Result Finish(std::string& error);
  bool StartDecryption(const UnzipCentralRecord& record, const char* password, std::string& error);
  // Reads `size` bytes of the entry's data at the current position, decrypted.
  bool ReadData(unsigned char* buffer, size_t size, std::string& error);
  void Decrypt(unsigned char* data, size_t size);
  void UpdateKeys(unsigned char plain);

  const UnzipDirectoryReader* directory_ = nullptr;
  Source source_ = Source::kNone;
  uint64_t position_ = 0;        // next archive offset to read
  uint64_t compressedLeft_ = 0;  // bytes of the entry's data not read yet
  uint64_t expectedSize_ = 0;
  uint32_t expectedCrc_ = 0;
  uint64_t delivered_ = 0;
  uint32_t crc_ = 0;
  bool streamEnded_ = false;
  z_stream inflater_{};
  bool inflaterReady_ = false;
  std::unique_ptr<unsigned char[]> input_;
  std::string localExtra_;
  bool encrypted_ = false;
  uint32_t keys_[3] = {};
};

#endif  // FOUNDATION_ARCHIVE_UNZIP_ENTRY_READER_H_
