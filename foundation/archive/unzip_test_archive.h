#ifndef FOUNDATION_ARCHIVE_UNZIP_TEST_ARCHIVE_H_
#define FOUNDATION_ARCHIVE_UNZIP_TEST_ARCHIVE_H_

// Builds the archives, AppleDouble files and LZMA2 streams the unzip tests extract. Test code only.

#include <fcntl.h>
#include <lzma.h>
#include <minizip/zip.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace unzip_test {

struct Entry {
  std::string name;
  std::string data;
  uint32_t mode = 0100644;  // stored as the high half of the external attributes
  int method = Z_DEFLATED;  // 0 stores the data as it is
  std::string localExtra;
  std::string comment;
  std::string password;
};

inline Entry File(std::string name, std::string data, uint32_t mode = 0100644) {
  Entry entry;
  entry.name = std::move(name);
  entry.data = std::move(data);
  entry.mode = mode;
  return entry;
}

inline Entry Folder(std::string name, uint32_t mode = 040755) {
  return File(std::move(name), "", mode);
}

inline Entry Link(std::string name, std::string target) {
  return File(std::move(name), std::move(target), 0120777);
}

// Raw deflate data, as a zip entry holds it.
inline std::string RawDeflate(const std::string& data);

// `data` encrypted with the zip format's traditional scheme, behind its 12-byte header whose last
// byte repeats the checksum's high byte (the zip library here writes no standard form of it).
inline std::string ZipEncrypt(const std::string& password, uint32_t crc, const std::string& data) {
  const z_crc_t* table = get_crc_table();
  uint32_t keys[3] = {0x12345678, 0x23456789, 0x34567890};
  auto update = [&](unsigned char plain) {
    keys[0] = table[(keys[0] ^ plain) & 0xff] ^ (keys[0] >> 8);
    keys[1] = (keys[1] + (keys[0] & 0xff)) * 134775813 + 1;
    keys[2] = table[(keys[2] ^ (keys[1] >> 24)) & 0xff] ^ (keys[2] >> 8);
  };
  for (char c : password) update(static_cast<unsigned char>(c));
  std::string plain = "0123456789" + std::string(1, static_cast<char>(crc >> 16)) +
                      std::string(1, static_cast<char>(crc >> 24)) + data;
  for (char& c : plain) {
    const uint32_t temp = (keys[2] & 0xffff) | 2;
    const auto clear = static_cast<unsigned char>(c);
    c = static_cast<char>(clear ^ ((temp * (temp ^ 1)) >> 8));
    update(clear);
  }
  return plain;
}

inline bool WriteArchive(const std::string& path, const std::vector<Entry>& entries) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (zip == nullptr) return false;
  bool ok = true;
  for (const Entry& entry : entries) {
    zip_fileinfo info{};
    info.tmz_date = {0, 0, 12, 1, 0, 2024};
    info.external_fa = static_cast<uLong>(entry.mode) << 16;
    const auto* bytes = reinterpret_cast<const Bytef*>(entry.data.data());
    const uLong crc = crc32(0, bytes, static_cast<uInt>(entry.data.size()));
    const bool encrypt = !entry.password.empty();
    // Encrypted entries are written raw: their bytes are made here.
    const std::string raw =
        encrypt ? ZipEncrypt(entry.password, static_cast<uint32_t>(crc),
                             entry.method == 0 ? entry.data : RawDeflate(entry.data))
                : entry.data;
    ok = ok &&
         zipOpenNewFileInZip4_64(zip, entry.name.c_str(), &info,
                                 entry.localExtra.empty() ? nullptr : entry.localExtra.data(),
                                 static_cast<uInt>(entry.localExtra.size()), nullptr, 0,
                                 entry.comment.empty() ? nullptr : entry.comment.c_str(),
                                 entry.method, Z_DEFAULT_COMPRESSION, encrypt ? 1 : 0, -MAX_WBITS,
                                 DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, (3 << 8) | 20,
                                 encrypt ? 1 : 0, 0) == ZIP_OK &&
         zipWriteInFileInZip(zip, raw.data(), static_cast<unsigned>(raw.size())) == ZIP_OK &&
         (encrypt ? zipCloseFileInZipRaw64(zip, entry.data.size(), crc)
                  : zipCloseFileInZip(zip)) == ZIP_OK;
  }
  return zipClose(zip, nullptr) == ZIP_OK && ok;
}

inline std::string RawDeflate(const std::string& data) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return "";
  }
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return status == Z_STREAM_END ? out : "";
}

inline void PutLe(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
}

// An entry of a zip64 archive, given as its stored bytes.
struct Zip64Entry {
  std::string name;
  std::string stored;  // the bytes in the archive: the data itself, or raw deflate data
  uint16_t method = 0;
  uint32_t crc = 0;
  uint64_t uncompressedSize = 0;
  uint64_t compressedSize = 0;  // the size recorded; the bytes written are `stored`
  uint64_t offset = 0;          // where the local header goes; 0: right after the one before
};

inline Zip64Entry Zip64File(std::string name, const std::string& data, bool deflate) {
  Zip64Entry entry;
  entry.name = std::move(name);
  entry.stored = deflate ? RawDeflate(data) : data;
  entry.method = deflate ? Z_DEFLATED : 0;
  entry.crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  entry.uncompressedSize = data.size();
  entry.compressedSize = entry.stored.size();
  return entry;
}

// An archive whose every size and offset lives in zip64 extra fields, as writers store entries
// past 4 GiB. Gaps before entries placed at a given offset stay holes in a sparse file.
inline bool WriteZip64Archive(const std::string& path, const std::vector<Zip64Entry>& entries) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  auto put = [&](uint64_t at, const std::string& bytes) {
    ok = ok && ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)) ==
                   static_cast<ssize_t>(bytes.size());
  };
  std::string central;
  uint64_t at = 0;
  for (const Zip64Entry& entry : entries) {
    if (entry.offset != 0) at = entry.offset;
    std::string local;
    PutLe(local, 0x04034b50, 4);
    PutLe(local, 45, 2);
    PutLe(local, 0, 2);
    PutLe(local, entry.method, 2);
    PutLe(local, 0x58210000, 4);
    PutLe(local, entry.crc, 4);
    PutLe(local, 0xffffffff, 4);
    PutLe(local, 0xffffffff, 4);
    PutLe(local, entry.name.size(), 2);
    PutLe(local, 20, 2);
    local += entry.name;
    PutLe(local, 1, 2);
    PutLe(local, 16, 2);
    PutLe(local, entry.uncompressedSize, 8);
    PutLe(local, entry.compressedSize, 8);
    put(at, local + entry.stored);

    PutLe(central, 0x02014b50, 4);
    PutLe(central, (3 << 8) | 45, 2);
    PutLe(central, 45, 2);
    PutLe(central, 0, 2);
    PutLe(central, entry.method, 2);
    PutLe(central, 0x58210000, 4);
    PutLe(central, entry.crc, 4);
    PutLe(central, 0xffffffff, 4);
    PutLe(central, 0xffffffff, 4);
    PutLe(central, entry.name.size(), 2);
    PutLe(central, 28, 2);
    PutLe(central, 0, 2);
    PutLe(central, 0, 2);
    PutLe(central, 0, 2);
    PutLe(central, uint64_t{0100644} << 16, 4);
    PutLe(central, 0xffffffff, 4);
    central += entry.name;
    PutLe(central, 1, 2);
    PutLe(central, 24, 2);
    PutLe(central, entry.uncompressedSize, 8);
    PutLe(central, entry.compressedSize, 8);
    PutLe(central, at, 8);
    at += local.size() + entry.stored.size();
  }
  const uint64_t directoryAt = at;
  std::string tail = central;
  const uint64_t zip64EndAt = directoryAt + central.size();
  PutLe(tail, 0x06064b50, 4);
  PutLe(tail, 44, 8);
  PutLe(tail, (3 << 8) | 45, 2);
  PutLe(tail, 45, 2);
  PutLe(tail, 0, 4);
  PutLe(tail, 0, 4);
  PutLe(tail, entries.size(), 8);
  PutLe(tail, entries.size(), 8);
  PutLe(tail, central.size(), 8);
  PutLe(tail, directoryAt, 8);
  PutLe(tail, 0x07064b50, 4);
  PutLe(tail, 0, 4);
  PutLe(tail, zip64EndAt, 8);
  PutLe(tail, 1, 4);
  PutLe(tail, 0x06054b50, 4);
  PutLe(tail, 0, 2);
  PutLe(tail, 0, 2);
  PutLe(tail, 0xffff, 2);
  PutLe(tail, 0xffff, 2);
  PutLe(tail, 0xffffffff, 4);
  PutLe(tail, 0xffffffff, 4);
  PutLe(tail, 0, 2);
  put(directoryAt, tail);
  return ::close(fd) == 0 && ok;
}

// Overwrites `bytes` at `offset` of the file at `path`.
inline void PatchFile(const std::string& path, uint64_t offset, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
  ::close(fd);
  if (written != static_cast<ssize_t>(bytes.size())) abort();
}

inline std::string ReadAll(const std::string& path);

inline uint64_t GetLe(const std::string& bytes, uint64_t at, int size) {
  uint64_t value = 0;
  for (int i = size; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

inline std::string Le(uint64_t value, int bytes) {
  std::string out;
  PutLe(out, value, bytes);
  return out;
}

// Offset of the central record of the entry `name`; npos when there is none.
inline uint64_t CentralRecordOffset(const std::string& archive, const std::string& name) {
  const std::string bytes = ReadAll(archive);
  for (size_t at = bytes.find("PK\x01\x02"); at != std::string::npos;
       at = bytes.find("PK\x01\x02", at + 1)) {
    if (GetLe(bytes, at + 28, 2) == name.size() && bytes.compare(at + 46, name.size(), name) == 0) {
      return at;
    }
  }
  return std::string::npos;
}

// Offset of an entry's data: after its local header, name and extra field.
inline uint64_t DataOffset(const std::string& archive, uint64_t localHeader) {
  const std::string bytes = ReadAll(archive);
  return localHeader + 30 + GetLe(bytes, localHeader + 26, 2) + GetLe(bytes, localHeader + 28, 2);
}

// An archive laid out as no writer lays one out, and how extraction must refuse it.
struct HostileLayout {
  const char* label;
  // Writes the archive with `trailing` entries after its own.
  std::function<bool(const std::string& path, const std::vector<Entry>& trailing)> write;
  const char* log;                  // what the refusal logs
  std::vector<std::string> absent;  // names that must not be extracted
};

inline Entry StoredFile(std::string name, std::string data) {
  Entry entry = File(std::move(name), std::move(data));
  entry.method = 0;
  return entry;
}

// Entries `entries` then `trailing`, written and then changed by `patch`.
inline bool WritePatched(const std::string& path, std::vector<Entry> entries,
                         const std::vector<Entry>& trailing,
                         const std::function<void(const std::string&)>& patch) {
  entries.insert(entries.end(), trailing.begin(), trailing.end());
  if (!WriteArchive(path, entries)) return false;
  patch(path);
  return true;
}

inline std::vector<HostileLayout> HostileLayouts() {
  const std::string data(3000, 'd');
  std::vector<HostileLayout> layouts;
  // Every central record pointing at one local header is how the smallest zip bombs repeat
  // one entry's data.
  layouts.push_back({"shared local header",
                     [=](const std::string& path, const std::vector<Entry>& trailing) {
                       return WritePatched(path, {StoredFile("a", data), StoredFile("b", data)},
                                           trailing, [](const std::string& archive) {
                                             PatchFile(archive,
                                                       CentralRecordOffset(archive, "b") + 42,
                                                       Le(0, 4));
                                           });
                     },
                     "the entries 'a' and 'b' share the local header at offset 0",
                     {"a", "b"}});
  // The first entry's data quotes the second entry whole: its checksum and sizes are those of
  // every byte up to the second entry's end, so both read as sound.
  layouts.push_back(
      {"overlapping data",
       [=](const std::string& path, const std::vector<Entry>& trailing) {
         return WritePatched(
             path, {StoredFile("a", data), StoredFile("b", data)}, trailing,
             [](const std::string& archive) {
               const std::string bytes = ReadAll(archive);
               const uint64_t aData = DataOffset(archive, 0);
               const uint64_t bHeader = GetLe(bytes, CentralRecordOffset(archive, "b") + 42, 4);
               const uint64_t size = DataOffset(archive, bHeader) + 3000 - aData;
               const auto crc = static_cast<uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + aData),
                         static_cast<uInt>(size)));
               const std::string fields = Le(crc, 4) + Le(size, 4) + Le(size, 4);
               PatchFile(archive, 14, fields);
               PatchFile(archive, CentralRecordOffset(archive, "a") + 16, fields);
             });
       },
       "the entry 'a' at offset 0 overlaps the entry 'b'",
       {"a", "b"}});
  layouts.push_back({"header past the end of the file",
                     [=](const std::string& path, const std::vector<Entry>& trailing) {
                       return WritePatched(path, {StoredFile("a", data), StoredFile("b", data)},
                                           trailing, [](const std::string& archive) {
                                             PatchFile(archive,
                                                       CentralRecordOffset(archive, "b") + 42,
                                                       Le(std::filesystem::file_size(archive) +
                                                              65536,
                                                          4));
                                           });
                     },
                     "the entry 'b' at offset",
                     {"b"}});
  layouts.push_back(
      {"zip64 header offset of 2^62",
       [=](const std::string& path, const std::vector<Entry>& trailing) {
         std::vector<Zip64Entry> entries = {Zip64File("a", data, false),
                                            Zip64File("b", data, false)};
         for (const Entry& entry : trailing) {
           entries.push_back(Zip64File(entry.name, entry.data, entry.method != 0));
         }
         if (!WriteZip64Archive(path, entries)) return false;
         // The zip64 extra field's third value is the header offset.
         PatchFile(path, CentralRecordOffset(path, "b") + 46 + 1 + 4 + 16, Le(uint64_t{1} << 62, 8));
         return true;
       },
       "the entry 'b' at offset 4611686018427387904 runs past the end of the entries",
       {"b"}});
  // A folder already holds the link's name when links are made.
  layouts.push_back({"link, then a file below its name",
                     [](const std::string& path, const std::vector<Entry>& trailing) {
                       return WritePatched(path, {Link("l", "x.txt"), File("l/x.txt", "x")},
                                           trailing, [](const std::string&) {});
                     },
                     "Failed to create the link",
                     {}});
  return layouts;
}

// The dictionary property byte followed by the raw LZMA2 stream of `data`.
inline std::string Lzma2Encode(const std::string& data) {
  lzma_options_lzma options{};
  lzma_lzma_preset(&options, 6);
  options.dict_size = 1 << 20;
  lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  uint8_t property = 0;
  lzma_properties_encode(&filters[0], &property);
  std::string out(1, static_cast<char>(property));
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&stream, filters) != LZMA_OK) return "";
  std::vector<uint8_t> buffer(data.size() + data.size() / 2 + 4096);
  stream.next_in = reinterpret_cast<const uint8_t*>(data.data());
  stream.avail_in = data.size();
  stream.next_out = buffer.data();
  stream.avail_out = buffer.size();
  const lzma_ret ret = lzma_code(&stream, LZMA_FINISH);
  out.append(reinterpret_cast<const char*>(buffer.data()), stream.total_out);
  lzma_end(&stream);
  return ret == LZMA_STREAM_END ? out : "";
}

inline void PutBe16(std::string& out, uint16_t v) {
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v);
}

inline void PutBe32(std::string& out, uint32_t v) {
  PutBe16(out, static_cast<uint16_t>(v >> 16));
  PutBe16(out, static_cast<uint16_t>(v));
}

// An AppleDouble file laid out as macOS writes it: the Finder information entry with the packed
// attributes behind it, then the resource fork. A hostile file may list the Finder information
// `finderInfoCopies` times.
inline std::string AppleDouble(const std::string& finderInfo,
                               const std::vector<std::pair<std::string, std::string>>& attributes,
                               const std::string& resourceFork, uint16_t finderInfoCopies = 1) {
  const uint32_t kFinderInfoOffset = 26 + 12 * (finderInfoCopies + 1u);
  std::string table;
  std::string values;
  uint32_t tableSize = 0;
  for (const auto& [name, value] : attributes) {
    tableSize += (11 + static_cast<uint32_t>(name.size()) + 1 + 3) & ~3u;
  }
  const uint32_t attributesStart = kFinderInfoOffset + 32 + 2;
  const uint32_t dataStart = attributesStart + 36 + tableSize;
  for (const auto& [name, value] : attributes) {
    const size_t entryStart = table.size();
    PutBe32(table, dataStart + static_cast<uint32_t>(values.size()));
    PutBe32(table, static_cast<uint32_t>(value.size()));
    PutBe16(table, 0);
    table += static_cast<char>(name.size() + 1);
    table += name;
    table += '\0';
    while ((table.size() - entryStart) % 4 != 0) table += '\0';
    values += value;
  }
  const uint32_t finderInfoLength =
      dataStart + static_cast<uint32_t>(values.size()) - kFinderInfoOffset;
  const uint32_t resourceOffset = kFinderInfoOffset + finderInfoLength;

  std::string out;
  PutBe32(out, 0x00051607);
  PutBe32(out, 0x00020000);
  out += std::string("Mac OS X        ", 16);
  PutBe16(out, static_cast<uint16_t>(finderInfoCopies + 1));
  for (uint16_t i = 0; i < finderInfoCopies; ++i) {
    PutBe32(out, 9);
    PutBe32(out, kFinderInfoOffset);
    PutBe32(out, finderInfoLength);
  }
  PutBe32(out, 2);
  PutBe32(out, resourceOffset);
  PutBe32(out, static_cast<uint32_t>(resourceFork.size()));
  std::string info = finderInfo;
  info.resize(32, '\0');
  out += info;
  out += std::string(2, '\0');
  PutBe32(out, 0x41545452);
  PutBe32(out, 0);
  PutBe32(out, resourceOffset);
  PutBe32(out, dataStart);
  PutBe32(out, static_cast<uint32_t>(values.size()));
  out += std::string(12, '\0');
  PutBe16(out, 0);
  PutBe16(out, static_cast<uint16_t>(attributes.size()));
  out += table;
  out += values;
  out += resourceFork;
  return out;
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

// A fresh folder under the system's temporary folder, removed with everything below it.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "unzip-test.XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace unzip_test

#endif  // FOUNDATION_ARCHIVE_UNZIP_TEST_ARCHIVE_H_
