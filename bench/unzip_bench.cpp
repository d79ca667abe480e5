// Benchmark driver for zip extraction:
//   unzip_bench generate <archive> [files] [MiB]  writes a reproducible archive
//   unzip_bench extract <archive> <folder>        extracts it with UnzipHandler
//   unzip_bench measure -- <program> [args...]    runs a program and prints
//                                                 "<wall seconds> <peak KiB> <exit status>"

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

#include "foundation/files/unzip_handler.h"

namespace {

// Small and fast; the data only has to be reproducible, not random in any strong sense.
class XorShift {
 public:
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

// Half the files are text-like and compress about threefold; the others do not compress, as
// signed binaries and images mostly do not.
void FillContent(std::vector<char>& data, size_t index, XorShift& random) {
  static const char* const kWords[] = {"orvane ",  "install ", "resource ", "bundle ",
                                       "version ", "\n",       "0x7f3a ",   "zelvo "};
  if (index % 2 == 0) {
    size_t at = 0;
    while (at < data.size()) {
      for (const char* c = kWords[random.Next() % 8]; *c != '\0' && at < data.size(); ++c) {
        data[at++] = *c;
      }
    }
    return;
  }
  for (size_t at = 0; at < data.size(); at += 8) {
    const uint64_t word = random.Next();
    for (size_t i = 0; i < 8 && at + i < data.size(); ++i) {
      data[at + i] = static_cast<char>(word >> (8 * i));
    }
  }
}

int Generate(const std::string& archive, size_t files, uint64_t totalBytes) {
  XorShift random(20240601);
  // Sizes spread evenly on a log scale from 1 KiB to 2 MiB, then scaled to the total.
  std::vector<double> weights(files);
  double sum = 0;
  for (double& weight : weights) sum += weight = std::exp2(11.0 * random.Unit());
  zipFile zip = zipOpen64(archive.c_str(), APPEND_STATUS_CREATE);
  if (zip == nullptr) return 1;
  std::vector<char> data;
  uint64_t written = 0;
  for (size_t i = 0; i < files; ++i) {
    data.resize(static_cast<size_t>(weights[i] / sum * static_cast<double>(totalBytes)));
    FillContent(data, i, random);
    const std::string name = "Orvane.app/Contents/Resources/group" + std::to_string(i % 40) +
                             "/part" + std::to_string(i % 7) + "/file" + std::to_string(i) +
                             (i % 2 == 0 ? ".txt" : ".bin");
    zip_fileinfo info{};
    info.tmz_date = {0, 0, 12, 1, 0, 2024};
    info.external_fa = static_cast<uLong>(i % 10 == 0 ? 0100755 : 0100644) << 16;
    if (zipOpenNewFileInZip4_64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                Z_DEFAULT_STRATEGY, nullptr, 0, (3 << 8) | 20, 0, 0) != ZIP_OK ||
        zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size())) != ZIP_OK ||
        zipCloseFileInZip(zip) != ZIP_OK) {
      zipClose(zip, nullptr);
      return 1;
    }
    written += data.size();
  }
  if (zipClose(zip, nullptr) != ZIP_OK) return 1;
  std::printf("%zu files, %.1f MiB unpacked\n", files, static_cast<double>(written) / 1048576.0);
  return 0;
}

int Extract(const std::string& archive, const std::string& folder) {
  UnzipHandler handler;
  return handler.ExtractZipFile(archive.c_str(), folder.c_str(), false, -1) ? 0 : 1;
}

int Measure(char** command) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    execvp(command[0], command);
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(child, &status, 0, &usage) != child) return 1;
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  std::printf("%.3f %ld %d\n", wall.count(), usage.ru_maxrss,
              WIFEXITED(status) ? WEXITSTATUS(status) : 128);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "generate" && argc >= 3) {
    const size_t files = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 2000;
    const uint64_t mebibytes = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 200;
    return Generate(argv[2], files, mebibytes * 1048576);
  }
  if (mode == "extract" && argc == 4) return Extract(argv[2], argv[3]);
  if (mode == "measure" && argc >= 4 && std::string(argv[2]) == "--") return Measure(argv + 3);
  std::fprintf(stderr,
               "usage: unzip_bench generate <archive> [files] [MiB]\n"
               "       unzip_bench extract <archive> <folder>\n"
               "       unzip_bench measure -- <program> [args...]\n");
  return 2;
}
