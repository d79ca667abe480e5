// Download plus extraction of a zip package: the download engine alone, the download followed by
// a whole-archive extraction, and the download with the extraction overlapped.
//   overlap_bench make <archive> <MiB>                  writes a package of at least <MiB> MiB
//   overlap_bench run <mode> <url> <folder> <size> <connections>
//       mode: download | sequential | overlapped; prints the seconds from start to the end of
//       the download (download) or of the extraction (the other two); exit 0 on success
#include <minizip/zip.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "download/engine/download_engine.h"
#include "download/pdm/file_extract_manager_zip.h"
#include "foundation/archive/unzip_handler.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace pdm = zelvo::PackageDownloadManager;

// Files of 1 MiB until the archive holds <MiB> MiB: a third random and stored, the rest text-like
// and deflated, so the extraction both copies and inflates.
int Make(const std::string& path, int mebibytes) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (zip == nullptr) return 1;
  std::mt19937_64 random(42);
  std::string data(1 << 20, '\0');
  bool ok = true;
  const uint64_t target = static_cast<uint64_t>(mebibytes) << 20;
  std::error_code error;
  for (int i = 0; ok && std::filesystem::file_size(path, error) < target; ++i) {
    const bool stored = i % 3 == 0;
    if (stored) {
      for (char& c : data) c = static_cast<char>(random());
    } else {
      for (size_t at = 0; at < data.size(); ++at) {
        data[at] = static_cast<char>('a' + (random() % 8 == 0 ? random() % 26 : at % 26));
      }
    }
    zip_fileinfo info{};
    info.external_fa = 0100644u << 16;
    const std::string name = "pkg/" + std::to_string(i / 64) + "/file" + std::to_string(i);
    ok = zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                               stored ? 0 : Z_DEFLATED, 1, 0) == ZIP_OK &&
         zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size())) == ZIP_OK &&
         zipCloseFileInZip(zip) == ZIP_OK;
  }
  return zipClose(zip, nullptr) == ZIP_OK && ok ? 0 : 1;
}

// Ends the wait for the download and passes written segments on to the extraction.
class Sink : public dle::IDleIntercept {
 public:
  explicit Sink(pdm::ZipFileExtractManager* manager) : manager_(manager) {}
  int32_t onEvent(uint32_t eventId, const void* data, uint64_t) override {
    if (eventId == dle::DLE_EVENT_SEGMENT_WRITTEN && manager_ != nullptr) {
      manager_->markSegmentDownloaded(
          static_cast<int32_t>(static_cast<const dle::DleSegmentBlock*>(data)->index));
    }
    if (eventId == dle::DLE_EVENT_COMPLETE) result = 1;
    if (eventId == dle::DLE_EVENT_ERROR) result = 2;
    return 0;
  }
  std::atomic<int> result{0};

 private:
  pdm::ZipFileExtractManager* const manager_;
};

int Run(const std::string& mode, const std::string& url, const std::string& folder, uint64_t size,
        int connections) {
  const bool overlapped = mode == "overlapped";
  const std::string name = url.substr(url.rfind('/') + 1);
  const std::string out = folder + "/out";
  constexpr uint64_t kSegmentSize = 0x200000;
  pdm::ZipFileExtractManager manager([&] {
    return pdm::FileExtractSettings{out, size, kSegmentSize, -1};
  });
  Sink sink(overlapped ? &manager : nullptr);

  dle::DleLibraryRef library = nullptr;
  dle::DleFileDownloader handle = nullptr;
  dle::initDownloadEngine(&library);
  if (dle::createFileDownloader(&library, &handle) != 0) return 3;
  for (uint32_t event :
       {dle::DLE_EVENT_SEGMENT_WRITTEN, dle::DLE_EVENT_COMPLETE, dle::DLE_EVENT_ERROR}) {
    dle::addFileDownloaderIntercept(handle, static_cast<int32_t>(event), &sink);
  }
  dle::DownloadSession session;
  session.serverfullpath = url;
  session.targetFolder = folder;
  session.preferences.maxConnections = static_cast<uint64_t>(connections);
  session.preferences.segmentSize = kSegmentSize;
  session.preferences.overlappedExtraction = overlapped;
  session.dynamicConnectionCount = false;

  const auto start = Clock::now();
  if (overlapped) {
    manager.setup(url, folder, name);
    manager.start();
  }
  if (dle::initFileDownloader(handle, &session) != 0 || dle::startFileDownloader(handle) != 0) {
    std::fprintf(stderr, "overlap_bench: the download did not start\n");
    return 4;
  }
  while (sink.result == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  dle::closeFileDownloader(&handle);
  dle::endDownloadEngine(&library);
  if (sink.result != 1) {
    std::fprintf(stderr, "overlap_bench: the download failed\n");
    return 5;
  }
  bool extracted = true;
  if (mode == "sequential") {
    UnzipHandler handler;
    extracted = handler.ExtractZipFile((folder + "/" + name).c_str(), out.c_str(), false, -1);
  } else if (overlapped) {
    while (manager.state() != pdm::EXTRACT_COMPLETED && manager.state() != pdm::EXTRACT_FAILED) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    extracted = manager.state() == pdm::EXTRACT_COMPLETED;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!extracted) {
    std::fprintf(stderr, "overlap_bench: the extraction failed\n");
    return 6;
  }
  std::printf("%.3f\n", seconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "make" && argc == 4) return Make(argv[2], std::atoi(argv[3]));
  if (command == "run" && argc == 7) {
    return Run(argv[2], argv[3], argv[4], std::strtoull(argv[5], nullptr, 10), std::atoi(argv[6]));
  }
  std::fprintf(stderr,
               "usage: overlap_bench make <archive> <MiB>\n"
               "       overlap_bench run download|sequential|overlapped <url> <folder> <size> "
               "<connections>\n");
  return 2;
}
