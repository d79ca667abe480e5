// Benchmark driver for zip extraction:
//   unzip_bench generate <shape> <archive> [MiB]   writes a reproducible archive of one shape:
//     files     2,000 files of 1 KiB to 2 MiB (200 MiB by default), deflated
//     stored    one stored entry (1024 MiB by default)
//     deflated  one deflated entry (1024 MiB by default)
//     tiny      20,000 files of about 100 bytes in 200 folders, half without a Unix mode
//     lzma2     one entry holding a raw LZMA2 stream with an 8 MiB dictionary (256 MiB)
//   unzip_bench extract <archive> <folder> [--lzma2] extracts it with UnzipHandler
//   unzip_bench appledouble <entries>               times reading an AppleDouble file whose
//                                                   table lists its attributes `entries` times
//   unzip_bench measure -- <program> [args...]      runs a program and prints
//                                                   "<wall seconds> <peak KiB> <exit status>"

#include <fcntl.h>
#include <lzma.h>
#include <minizip/zip.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/archive/apple_double.h"
#include "foundation/archive/unzip_handler.h"

namespace {

constexpr uint64_t kMiB = 1048576;

// Small and fast; the data only has to be reproducible, not random in any strong sense.
class XorShift {
 public:
  // Forcing the lowest bit on keeps the state from being zero, which would yield zero forever.
  // Seeds 6 and 7 therefore give the same sequence.
  explicit XorShift(uint64_t seed) : state_(seed | 1) {}
  uint64_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  double Unit() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }

 private:
  uint64_t state_;
};

void FillText(std::vector<char>& data, XorShift& random) {
  static const char* const kWords[] = {"orvane ",  "install ", "resource ", "bundle ",
                                       "version ", "\n",       "0x7f3a ",   "zelvo "};
  size_t at = 0;
  while (at < data.size()) {
    for (const char* c = kWords[random.Next() % 8]; *c != '\0' && at < data.size(); ++c) {
      data[at++] = *c;
    }
  }
}

// Spends one draw on eight bytes, lowest byte first, whatever the machine's byte order. A buffer
// of 10 bytes takes two draws and uses two bytes of the second.
void FillRandom(std::vector<char>& data, XorShift& random) {
  for (size_t at = 0; at < data.size(); at += 8) {
    const uint64_t word = random.Next();
    for (size_t i = 0; i < 8 && at + i < data.size(); ++i) {
      data[at + i] = static_cast<char>(word >> (8 * i));
    }
  }
}

// Owns one minizip handle. Each entry goes through Begin, Write as often as needed, and End;
// Finish comes once after the last. If the archive could not be created the handle is null, Begin
// returns false, and the generators stop before Write or End.
class ArchiveWriter {
 public:
  explicit ArchiveWriter(const std::string& path)
      : zip_(zipOpen64(path.c_str(), APPEND_STATUS_CREATE)) {}
  ~ArchiveWriter() {
    if (zip_ != nullptr) zipClose(zip_, nullptr);
  }
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  bool Begin(const std::string& name, uint32_t mode, int method, int level,
             const std::string& localExtra = "") {
    zip_fileinfo info{};
    // A fixed time, noon on 1 January 2024 (months count from 0), keeps the archive reproducible
    // between runs.
    info.tmz_date = {0, 0, 12, 1, 0, 2024};
    info.external_fa = static_cast<uLong>(mode) << 16;
    // The made-by value (3 << 8) | 20 names Unix as the host, which tells readers that the upper
    // attribute bits hold a mode. The extra field goes into the local header only. The final 0
    // leaves zip64 off, so an entry has to stay below 4 GiB.
    return zip_ != nullptr &&
           zipOpenNewFileInZip4_64(zip_, name.c_str(), &info,
                                   localExtra.empty() ? nullptr : localExtra.data(),
                                   static_cast<uInt>(localExtra.size()), nullptr, 0, nullptr,
                                   method, level, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                   nullptr, 0, (3 << 8) | 20, 0, 0) == ZIP_OK;
  }
  bool Write(const void* data, size_t size) {
    return zipWriteInFileInZip(zip_, data, static_cast<unsigned>(size)) == ZIP_OK;
  }
  bool End() { return zipCloseFileInZip(zip_) == ZIP_OK; }
  // zipClose writes the central directory and frees the handle even if writing failed, so the
  // pointer is cleared either way and the destructor does not close it again.
  bool Finish() {
    const bool ok = zipClose(zip_, nullptr) == ZIP_OK;
    zip_ = nullptr;
    return ok;
  }

 private:
  zipFile zip_;
};

// Half the files are text-like and compress about threefold; the others do not compress, as
// signed binaries and images mostly do not.
bool GenerateFiles(ArchiveWriter& zip, uint64_t totalBytes) {
  constexpr size_t kFiles = 2000;
  XorShift random(20240601);
  // Sizes spread evenly on a log scale from 1 KiB to 2 MiB, then scaled to the total.
  std::vector<double> weights(kFiles);
  double sum = 0;
  // A weight is 2 to a power between 0 and 11, so from 1 up to 2048; a draw of 0.5 gives about 45.
  // The sum must be complete before the first file can be sized.
  for (double& weight : weights) sum += weight = std::exp2(11.0 * random.Unit());
  std::vector<char> data;
  for (size_t i = 0; i < kFiles; ++i) {
    // Each file gets its weight's share: one thousandth of the sum means about 0.2 MiB out of 200
    // MiB. The cast rounds down, so the total can fall short by up to 2,000 bytes.
    data.resize(static_cast<size_t>(weights[i] / sum * static_cast<double>(totalBytes)));
    if (i % 2 == 0) {
      FillText(data, random);
    } else {
      FillRandom(data, random);
    }
    const std::string name = "Orvane.app/Contents/Resources/group" + std::to_string(i % 40) +
                             "/part" + std::to_string(i % 7) + "/file" + std::to_string(i) +
                             (i % 2 == 0 ? ".txt" : ".bin");
    if (!zip.Begin(name, i % 10 == 0 ? 0100755 : 0100644, Z_DEFLATED, Z_DEFAULT_COMPRESSION) ||
        !zip.Write(data.data(), data.size()) || !zip.End()) {
      return false;
    }
  }
  return true;
}

bool GenerateTiny(ArchiveWriter& zip) {
  XorShift random(7);
  std::vector<char> data(100);
  for (size_t i = 0; i < 20000; ++i) {
    FillText(data, random);
    const std::string name =
        "Tiny.app/Contents/Resources/set" + std::to_string(i / 100) + "/item" + std::to_string(i);
    if (!zip.Begin(name, i % 2 == 0 ? 0100644 : 0, Z_DEFLATED, Z_DEFAULT_COMPRESSION) ||
        !zip.Write(data.data(), data.size()) || !zip.End()) {
      return false;
    }
  }
  return true;
}

bool GenerateOneEntry(ArchiveWriter& zip, uint64_t size, bool deflate) {
  XorShift random(11);
  std::vector<char> data(4 * kMiB);
  if (!zip.Begin(deflate ? "payload.txt" : "payload.bin", 0100644, deflate ? Z_DEFLATED : 0,
                 Z_BEST_SPEED)) {
    return false;
  }
  // The step adds the size the buffer was just resized to, so a short last piece counts correctly:
  // 10 MiB goes out as 4, 4 and 2 MiB.
  for (uint64_t written = 0; written < size; written += data.size()) {
    data.resize(static_cast<size_t>(std::min<uint64_t>(4 * kMiB, size - written)));
    if (deflate) {
      FillText(data, random);
    } else {
      FillRandom(data, random);
    }
    if (!zip.Write(data.data(), data.size())) return false;
  }
  return zip.End();
}

// Writes one property byte and then the raw LZMA2 stream under method 0, so the zip's own size
// fields describe the compressed bytes. The uncompressed size travels as decimal text in the local
// extra field, 268435456 for 256 MiB.
bool GenerateLzma2(ArchiveWriter& zip, uint64_t size) {
  lzma_options_lzma options{};
  lzma_lzma_preset(&options, 0);
  // Must follow the preset, which fills the whole structure. The property byte and the encoder
  // both take the dictionary size from here.
  options.dict_size = 8 * kMiB;
  lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  uint8_t property = 0;
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_properties_encode(&filters[0], &property) != LZMA_OK ||
      lzma_raw_encoder(&stream, filters) != LZMA_OK ||
      !zip.Begin("payload.lzma2", 0100644, 0, 0, std::to_string(size)) ||
      !zip.Write(&property, 1)) {
    lzma_end(&stream);
    return false;
  }
  XorShift random(13);
  std::vector<char> input(4 * kMiB);
  std::vector<uint8_t> output(4 * kMiB);
  uint64_t read = 0;
  bool ok = true;
  for (lzma_ret ret = LZMA_OK; ok && ret != LZMA_STREAM_END;) {
    // The encoder reads straight from this vector through next_in, so it is refilled only once
    // everything in it has been consumed.
    if (stream.avail_in == 0 && read < size) {
      input.resize(static_cast<size_t>(std::min<uint64_t>(4 * kMiB, size - read)));
      FillText(input, random);
      read += input.size();
      stream.next_in = reinterpret_cast<const uint8_t*>(input.data());
      stream.avail_in = input.size();
    }
    stream.next_out = output.data();
    stream.avail_out = output.size();
    // LZMA_RUN lasts while input is waiting or still to be made, so it is not called without
    // input. After the last piece is consumed, LZMA_FINISH repeats until the encoder reports
    // LZMA_STREAM_END.
    ret = lzma_code(&stream, read < size || stream.avail_in > 0 ? LZMA_RUN : LZMA_FINISH);
    ok = (ret == LZMA_OK || ret == LZMA_STREAM_END) &&
         zip.Write(output.data(), output.size() - stream.avail_out);
  }
  lzma_end(&stream);
  return ok && zip.End();
}

// A size of 0 selects the default of the shape; tiny ignores the size. An unknown shape leaves ok
// false and returns 1, though the archive has already been created by then.
int Generate(const std::string& shape, const std::string& archive, uint64_t mebibytes) {
  ArchiveWriter zip(archive);
  bool ok = false;
  if (shape == "files") ok = GenerateFiles(zip, (mebibytes != 0 ? mebibytes : 200) * kMiB);
  if (shape == "tiny") ok = GenerateTiny(zip);
  if (shape == "stored" || shape == "deflated") {
    ok = GenerateOneEntry(zip, (mebibytes != 0 ? mebibytes : 1024) * kMiB, shape == "deflated");
  }
  if (shape == "lzma2") ok = GenerateLzma2(zip, (mebibytes != 0 ? mebibytes : 256) * kMiB);
  return ok && zip.Finish() ? 0 : 1;
}

int Extract(const std::string& archive, const std::string& folder, bool lzma2) {
  UnzipHandler handler;
  // GenerateLzma2 labels its entry as stored, so the zip method does not reveal the compression
  // and the command line has to.
  if (lzma2) handler.compressionMode = 1;
  return handler.ExtractZipFile(archive.c_str(), folder.c_str(), false, -1) ? 0 : 1;
}

void PutBe(std::string& out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(value >> (8 * i));
}

// 2,000 packed attributes behind the Finder information, which the table lists `entries` times.
int TimeAppleDouble(unsigned entries) {
  constexpr uint32_t kAttributes = 2000;
  // The header takes 26 bytes (4 + 4 + 16 + 2) and each table entry 12. With one entry, the Finder
  // information starts at 38, the attribute header at 72, the values at 32,108, and the file ends
  // at 48,108.
  const uint32_t finderInfoOffset = 26 + 12 * entries;
  const uint32_t attributesStart = finderInfoOffset + 34;
  const uint32_t tableSize = kAttributes * 16;  // 11 fixed bytes, a 4-byte name, padded
  const uint32_t dataStart = attributesStart + 36 + tableSize;
  const uint32_t finderInfoLength = dataStart + kAttributes * 8 - finderInfoOffset;
  std::string file;
  PutBe(file, 0x00051607, 4);
  PutBe(file, 0x00020000, 4);
  file += std::string(16, ' ');
  PutBe(file, entries, 2);
  // Every entry has the same id, offset and length. A reader that followed each one afresh would
  // walk the 2,000 attributes once per entry, which the visited count would show.
  for (unsigned i = 0; i < entries; ++i) {
    PutBe(file, 9, 4);
    PutBe(file, finderInfoOffset, 4);
    PutBe(file, finderInfoLength, 4);
  }
  file += std::string(34, '\0');
  PutBe(file, 0x41545452, 4);
  file += std::string(30, '\0');
  PutBe(file, kAttributes, 2);
  for (uint32_t i = 0; i < kAttributes; ++i) {
    // Offsets count from the start of the file. The name length of 4 includes the closing zero
    // byte; the second zero byte pads the record to 16.
    PutBe(file, dataStart + i * 8, 4);
    PutBe(file, 8, 4);
    PutBe(file, 0, 2);
    PutBe(file, 4, 1);
    file += 'a';
    // Attribute 27 is named abb. The names start over at attribute 676, after 26 times 26 of them.
    file += static_cast<char>('a' + i / 26 % 26);
    file += static_cast<char>('a' + i % 26);
    file += '\0';
    file += '\0';
  }
  file += std::string(kAttributes * 8, 'v');
  char path[] = "/tmp/unzip-bench-appledouble.XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0 || write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size())) return 1;
  // Unlinked while open, the file lasts only as long as its descriptor and needs no later
  // clean-up.
  unlink(path);
  size_t visited = 0;
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  const bool ok = AppleDoubleReader::ForEachAttribute(
      fd, [&](const AppleDoubleAttribute&) { return ++visited, true; }, error);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  close(fd);
  std::printf("%zu bytes, %u table entries: %zu attributes in %.4f s%s%s\n", file.size(), entries,
              visited, took.count(), ok ? "" : ", failed: ", error.c_str());
  return ok ? 0 : 1;
}

int Measure(char** command) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    execvp(command[0], command);
    // Reached only when execvp fails. _exit leaves the stdio buffers copied from the parent
    // unflushed; 127 follows the shell's convention.
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(child, &status, 0, &usage) != child) return 1;
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  // A program ended by a signal is printed as 128. Its failure shows only in this line, as Measure
  // still returns 0.
  std::printf("%.3f %ld %d\n", wall.count(), usage.ru_maxrss,
              WIFEXITED(status) ? WEXITSTATUS(status) : 128);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "generate" && argc >= 4) {
    return Generate(argv[2], argv[3], argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 0);
  }
  if (mode == "extract" && (argc == 4 || argc == 5)) {
    return Extract(argv[2], argv[3], argc == 5 && std::string(argv[4]) == "--lzma2");
  }
  if (mode == "appledouble" && argc == 3) {
    return TimeAppleDouble(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)));
  }
  // argv ends with a null pointer, so argv + 3 is already the terminated list that execvp needs.
  if (mode == "measure" && argc >= 4 && std::string(argv[2]) == "--") return Measure(argv + 3);
  std::fprintf(stderr,
               "usage: unzip_bench generate files|stored|deflated|tiny|lzma2 <archive> [MiB]\n"
               "       unzip_bench extract <archive> <folder> [--lzma2]\n"
               "       unzip_bench appledouble <entries>\n"
               "       unzip_bench measure -- <program> [args...]\n");
  return 2;
}
