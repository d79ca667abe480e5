#include "foundation/archive/unzip_entry_reader.h"

#include <minizip/unzip.h>

#include <algorithm>

#include "foundation/archive/unzip_crc32.h"

namespace {

constexpr size_t kInputSize = 262144;
constexpr uint16_t kEncryptedFlag = 0x0001;
constexpr uint16_t kStoredMethod = 0;
constexpr uint16_t kDeflatedMethod = 8;

const char* MethodName(uint16_t method) {
  switch (method) {
    case 1:
      return "Shrink";
    case 2:
    case 3:
    case 4:
    case 5:
      return "Reduce";
    case 6:
      return "Implode";
    case 9:
      return "Deflate64";
    case 10:
      return "PKWARE Implode";
    case 12:
      return "BZIP2";
    case 14:
      return "LZMA";
    case 18:
      return "IBM TERSE";
    case 19:
      return "IBM LZ77";
    case 93:
      return "Zstandard";
    case 94:
      return "MP3";
    case 95:
      return "XZ";
    case 96:
      return "JPEG";
    case 97:
      return "WavPack";
    case 98:
      return "PPMd";
    case 99:
      return "AES encryption";
    default:
      return "unknown";
  }
}

}  // namespace

UnzipEntryReader::UnzipEntryReader() : input_(std::make_unique<unsigned char[]>(kInputSize)) {}

UnzipEntryReader::~UnzipEntryReader() { Close(); }

void UnzipEntryReader::Close() {
  if (inflaterReady_) inflateEnd(&inflater_);
  inflaterReady_ = false;
  if (source_ == Source::kZipLibrary) unzCloseCurrentFile(archive_);
  source_ = Source::kNone;
  directory_ = nullptr;
  archive_ = nullptr;
}

bool UnzipEntryReader::Open(const UnzipDirectoryReader& directory, const UnzipCentralRecord& record,
                            void* archive, const char* password, std::string& error) {
  Close();
  uint64_t dataOffset = 0;
  if (!directory.DataOffset(record, dataOffset, &localExtra_)) {
    error = "its local header is missing or its data runs into the central directory";
    return false;
  }
  if (record.method != kStoredMethod && record.method != kDeflatedMethod) {
    error = std::string("unsupported compression method ") + MethodName(record.method) + " (" +
            std::to_string(record.method) + ")";
    return false;
  }
  if (record.method == kStoredMethod && (record.flags & kEncryptedFlag) == 0 &&
      record.compressedSize != record.uncompressedSize) {
    error = "a stored entry whose compressed and uncompressed sizes differ";
    return false;
  }
  directory_ = &directory;
  archive_ = archive;
  position_ = dataOffset;
  compressedLeft_ = record.compressedSize;
  expectedSize_ = record.uncompressedSize;
  expectedCrc_ = record.crc;
  delivered_ = 0;
  crc_ = 0;
  streamEnded_ = false;
  if ((record.flags & kEncryptedFlag) != 0) {
    if (password == nullptr) {
      error = "the entry is encrypted and no password was given";
      return false;
    }
    if (unzOpenCurrentFilePassword(archive, password) != UNZ_OK) {
      error = "the zip library cannot open the encrypted entry";
      return false;
    }
    source_ = Source::kZipLibrary;
    return true;
  }
  if (record.method == kDeflatedMethod) {
    inflater_ = z_stream{};
    if (inflateInit2(&inflater_, -MAX_WBITS) != Z_OK) {
      error = "cannot set up zlib";
      return false;
    }
    inflaterReady_ = true;
    source_ = Source::kDeflated;
    return true;
  }
  source_ = Source::kStored;
  return true;
}

UnzipEntryReader::Result UnzipEntryReader::Read(unsigned char* buffer, size_t size, size_t& got,
                                                std::string& error) {
  got = 0;
  Result result = Result::kError;
  switch (source_) {
    case Source::kStored:
      result = ReadStored(buffer, size, got, error);
      break;
    case Source::kDeflated:
      result = ReadDeflated(buffer, size, got, error);
      break;
    case Source::kZipLibrary:
      result = ReadThroughZipLibrary(buffer, size, got, error);
      break;
    case Source::kNone:
      error = "no entry is open";
      return Result::kError;
  }
  if (result != Result::kData) return result;
  delivered_ += got;
  if (delivered_ > expectedSize_) {
    error = "the data runs past the entry's size of " + std::to_string(expectedSize_) + " bytes";
    return Result::kError;
  }
  crc_ = UnzipCrc32(crc_, buffer, got);
  return Result::kData;
}

UnzipEntryReader::Result UnzipEntryReader::ReadStored(unsigned char* buffer, size_t size,
                                                      size_t& got, std::string& error) {
  if (compressedLeft_ == 0) return Finish(error);
  const size_t take = static_cast<size_t>(std::min<uint64_t>(size, compressedLeft_));
  if (!directory_->ReadAt(position_, buffer, take)) {
    error = "the archive ends inside the entry's data";
    return Result::kError;
  }
  position_ += take;
  compressedLeft_ -= take;
  got = take;
  return Result::kData;
}

UnzipEntryReader::Result UnzipEntryReader::ReadDeflated(unsigned char* buffer, size_t size,
                                                        size_t& got, std::string& error) {
  if (streamEnded_) return Finish(error);
  inflater_.next_out = buffer;
  inflater_.avail_out = static_cast<uInt>(std::min<size_t>(size, UINT32_MAX));
  while (inflater_.avail_out > 0) {
    if (inflater_.avail_in == 0 && compressedLeft_ > 0) {
      const size_t take = static_cast<size_t>(std::min<uint64_t>(kInputSize, compressedLeft_));
      if (!directory_->ReadAt(position_, input_.get(), take)) {
        error = "the archive ends inside the entry's data";
        return Result::kError;
      }
      position_ += take;
      compressedLeft_ -= take;
      inflater_.next_in = input_.get();
      inflater_.avail_in = static_cast<uInt>(take);
    }
    const uInt before = inflater_.avail_out;
    const int status = inflate(&inflater_, Z_NO_FLUSH);
    if (status == Z_STREAM_END) {
      streamEnded_ = true;
      break;
    }
    if (status == Z_BUF_ERROR && inflater_.avail_in == 0 && compressedLeft_ == 0 &&
        inflater_.avail_out == before) {
      error = "the compressed data ends before its stream does";
      return Result::kError;
    }
    if (status != Z_OK && status != Z_BUF_ERROR) {
      error = std::string("the compressed data is damaged (") +
              (inflater_.msg != nullptr ? inflater_.msg : "zlib error") + ")";
      return Result::kError;
    }
  }
  got = size - inflater_.avail_out;
  if (got == 0) return Finish(error);
  return Result::kData;
}

UnzipEntryReader::Result UnzipEntryReader::ReadThroughZipLibrary(unsigned char* buffer, size_t size,
                                                                 size_t& got, std::string& error) {
  const int read =
      unzReadCurrentFile(archive_, buffer, static_cast<unsigned>(std::min<size_t>(size, 1 << 30)));
  if (read < 0) {
    error = "the zip library cannot read the entry (error " + std::to_string(read) + ")";
    return Result::kError;
  }
  if (read == 0) return Finish(error);
  got = static_cast<size_t>(read);
  return Result::kData;
}

UnzipEntryReader::Result UnzipEntryReader::Finish(std::string& error) {
  if (delivered_ != expectedSize_) {
    error = "the data ends after " + std::to_string(delivered_) + " of its " +
            std::to_string(expectedSize_) + " bytes";
    return Result::kError;
  }
  if (crc_ != expectedCrc_) {
    error = "checksum mismatch";
    return Result::kError;
  }
  return Result::kEnd;
}
