/*
 * Turns one central record into a checked stream of plain bytes. Open asks the directory reader
 * where the data begins, resets the counters and sets source_ last, so that Read refuses to run
 * after a failed Open. Read hands on to ReadStored or ReadDeflated, which fetch archive bytes
 * through ReadData, where decryption happens; Read then counts and checksums what came out, and
 * Finish compares the totals once the data is used up. The zlib state and input buffer outlive a
 * single entry and serve one after another.
 */
#include "foundation/archive/unzip_entry_reader.h"

#include <algorithm>

#include "foundation/archive/unzip_crc32.h"

namespace {

constexpr size_t kInputSize = 262144;
constexpr uint16_t kEncryptedFlag = 0x0001;
constexpr uint16_t kDataDescriptorFlag = 0x0008;
constexpr uint16_t kStrongEncryptionFlag = 0x0040;
// Counted in the compressed size, though it is no part of the entry's data.
constexpr size_t kEncryptionHeaderSize = 12;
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

// Filled before it is read: clearing it would cost more than a small entry's whole extraction.
UnzipEntryReader::UnzipEntryReader()
    : input_(std::make_unique_for_overwrite<unsigned char[]>(kInputSize)) {}

UnzipEntryReader::~UnzipEntryReader() {
  if (inflaterReady_) inflateEnd(&inflater_);
}

// The zlib state stays allocated for the next Open to reset.
void UnzipEntryReader::Close() {
  source_ = Source::kNone;
  directory_ = nullptr;
  encrypted_ = false;
}

bool UnzipEntryReader::Open(const UnzipDirectoryReader& directory, const UnzipCentralRecord& record,
                            const char* password, std::string& error) {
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
  directory_ = &directory;
  position_ = dataOffset;
  compressedLeft_ = record.compressedSize;
  expectedSize_ = record.uncompressedSize;
  expectedCrc_ = record.crc;
  delivered_ = 0;
  crc_ = 0;
  streamEnded_ = false;
  if ((record.flags & kEncryptedFlag) != 0 && !StartDecryption(record, password, error)) {
    return false;
  }
  // Must come after StartDecryption, which takes the 12-byte header off compressedLeft_: an
  // encrypted stored entry of 100 bytes has a compressed size of 112.
  if (record.method == kStoredMethod && compressedLeft_ != expectedSize_) {
    error = "a stored entry whose compressed and uncompressed sizes differ";
    return false;
  }
  if (record.method == kDeflatedMethod) {
    // One inflater serves every entry: setting one up costs more than a tiny entry's data.
    if (!inflaterReady_) {
      inflater_ = z_stream{};
      // Negative window bits mean a raw deflate stream, as zip entries carry no zlib header.
      inflaterReady_ = inflateInit2(&inflater_, -MAX_WBITS) == Z_OK;
    } else if (inflateReset(&inflater_) != Z_OK) {
      inflateEnd(&inflater_);
      inflaterReady_ = false;
    }
    if (!inflaterReady_) {
      error = "cannot set up zlib";
      return false;
    }
    // Drops input left over from the entry before, so that the first read loads this entry's data.
    inflater_.avail_in = 0;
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
    case Source::kNone:
      error = "no entry is open";
      return Result::kError;
  }
  if (result != Result::kData) return result;
  delivered_ += got;
  // Tested on each piece, so that an oversized stream stops here and is not unpacked to its end.
  // The bytes are in the buffer by then, but are reported with an error.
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
  if (!ReadData(buffer, take, error)) return Result::kError;
  got = take;
  return Result::kData;
}

UnzipEntryReader::Result UnzipEntryReader::ReadDeflated(unsigned char* buffer, size_t size,
                                                        size_t& got, std::string& error) {
  // The last bytes go out as kData; the call after that ends up here and gets the verdict.
  if (streamEnded_) return Finish(error);
  inflater_.next_out = buffer;
  inflater_.avail_out = static_cast<uInt>(std::min<size_t>(size, UINT32_MAX));
  while (inflater_.avail_out > 0) {
    if (inflater_.avail_in == 0 && compressedLeft_ > 0) {
      const size_t take = static_cast<size_t>(std::min<uint64_t>(kInputSize, compressedLeft_));
      if (!ReadData(input_.get(), take, error)) return Result::kError;
      inflater_.next_in = input_.get();
      inflater_.avail_in = static_cast<uInt>(take);
    }
    const uInt before = inflater_.avail_out;
    const int status = inflate(&inflater_, Z_NO_FLUSH);
    if (status == Z_STREAM_END) {
      streamEnded_ = true;
      break;
    }
    // zlib reports Z_BUF_ERROR when it cannot move on. With all input used and nothing written no
    // later call could do better, and without this test the loop would never end.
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

// The length is compared first because a short entry would otherwise be reported as a checksum
// mismatch.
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

bool UnzipEntryReader::ReadData(unsigned char* buffer, size_t size, std::string& error) {
  // Catches a compressed size below 12 on an encrypted entry, too, as the header is read through
  // here.
  if (size > compressedLeft_ || !directory_->ReadAt(position_, buffer, size)) {
    error = "the archive ends inside the entry's data";
    return false;
  }
  position_ += size;
  compressedLeft_ -= size;
  // The key state moves with each byte, so the entry must be read once, in order and without gaps.
  if (encrypted_) Decrypt(buffer, size);
  return true;
}

// The zip format's traditional encryption: three keys stirred by each plain byte.
void UnzipEntryReader::UpdateKeys(unsigned char plain) {
  const z_crc_t* table = get_crc_table();
  keys_[0] = table[(keys_[0] ^ plain) & 0xff] ^ (keys_[0] >> 8);
  // Wraps modulo 2^32 by unsigned arithmetic, which the cipher relies on.
  keys_[1] = (keys_[1] + (keys_[0] & 0xff)) * 134775813 + 1;
  keys_[2] = table[(keys_[2] ^ (keys_[1] >> 24)) & 0xff] ^ (keys_[2] >> 8);
}

void UnzipEntryReader::Decrypt(unsigned char* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    // Only 16 bits are kept, so the product fits in 32 bits.
    const uint32_t temp = (keys_[2] & 0xffff) | 2;
    data[i] ^= static_cast<unsigned char>((temp * (temp ^ 1)) >> 8);
    // The keys take the decrypted byte, so this has to follow the XOR.
    UpdateKeys(data[i]);
  }
}

bool UnzipEntryReader::StartDecryption(const UnzipCentralRecord& record, const char* password,
                                       std::string& error) {
  if ((record.flags & kStrongEncryptionFlag) != 0) {
    error = "the entry uses strong encryption, which is not supported";
    return false;
  }
  if (password == nullptr) {
    error = "the entry is encrypted and no password was given";
    return false;
  }
  keys_[0] = 0x12345678;
  keys_[1] = 0x23456789;
  keys_[2] = 0x34567890;
  for (const char* c = password; *c != '\0'; ++c) UpdateKeys(static_cast<unsigned char>(*c));
  // Set before the header is read, since the header is encrypted as well and has to move the keys
  // on.
  encrypted_ = true;
  unsigned char header[kEncryptionHeaderSize];
  if (!ReadData(header, sizeof(header), error)) return false;
  // The header's last byte repeats the checksum's high byte, or the time's when the sizes follow
  // the data.
  const auto check = static_cast<unsigned char>(
      (record.flags & kDataDescriptorFlag) != 0 ? record.dosDate >> 8 : record.crc >> 24);
  // A single byte is compared, so about one wrong password in 256 passes; the checksum in Finish
  // then settles it. A crc of 0xCBF43926 expects 0xCB.
  if (header[kEncryptionHeaderSize - 1] != check) {
    error = "the password does not fit the entry";
    return false;
  }
  return true;
}
