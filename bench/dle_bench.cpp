// The download engine as a command-line downloader, for the benchmark and the crash trials.
//   dle_bench get <url> <folder> <connections>   downloads <url> into <folder> (resuming a
//                                                 download an earlier run left), reporting
//                                                 the time on stderr; exit 0 when complete
//   dle_bench measure -- <program> [args...]     runs a program and prints
//                                                 "<wall s> <cpu s> <peak KiB> <exit status>"
// The engine takes $HOME for the user's home, so its log lands in the benchmark's own folder
// and never in the account's Logs folder, whose rotation would add a copy to a run.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

#include "download/engine/download_engine.h"
#include "platform/settings/platform_settings.h"

namespace {

// Wakes the waiting main thread once, at the end: a polling harness would add its own wake-ups
// to the engine's processor time.
class EndSink : public dle::IDleIntercept {
 public:
  int32_t onEvent(uint32_t eventId, const void*, uint64_t) override {
    if (eventId != dle::DLE_EVENT_COMPLETE && eventId != dle::DLE_EVENT_ERROR) return 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      result_ = eventId == dle::DLE_EVENT_COMPLETE ? 1 : 2;
    }
    ended_.notify_all();
    return 0;
  }
  int Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    ended_.wait(lock, [this] { return result_ != 0; });
    return result_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  int result_ = 0;
};

int Get(const std::string& url, const std::string& folder, int connections) {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    platform::PlatformSettings settings = platform::GetPlatformSettings();
    settings.userHome = home;
    platform::SetPlatformSettingsForTesting(std::move(settings));
  }
  dle::DleLibraryRef library = nullptr;
  dle::DleFileDownloader handle = nullptr;
  dle::initDownloadEngine(&library);
  if (dle::createFileDownloader(&library, &handle) != 0) return 3;
  EndSink sink;
  dle::addFileDownloaderIntercept(handle, dle::DLE_EVENT_COMPLETE, &sink);
  dle::addFileDownloaderIntercept(handle, dle::DLE_EVENT_ERROR, &sink);
  dle::DownloadSession session;
  session.serverfullpath = url;
  session.targetFolder = folder;
  session.preferences.maxConnections = static_cast<uint64_t>(connections);
  session.dynamicConnectionCount = false;
  const auto start = std::chrono::steady_clock::now();
  if (dle::initFileDownloader(handle, &session) != 0 || dle::startFileDownloader(handle) != 0) {
    dle::DleErrorRecord record;
    dle::getFileDownloaderError(handle, &record);
    std::fprintf(stderr, "dle_bench: %d %s\n", record.code, record.message.c_str());
    return 4;
  }
  const int result = sink.Wait();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  uint64_t size = 0;
  bool ranges = false;
  dle::getFileDownloaderRemoteSize(handle, &size, &ranges);
  dle::DleErrorRecord record;
  dle::getFileDownloaderError(handle, &record);
  dle::closeFileDownloader(&handle);
  dle::endDownloadEngine(&library);
  if (result != 1) {
    std::fprintf(stderr, "dle_bench: %d %s\n", record.code, record.message.c_str());
    return 5;
  }
  std::fprintf(stderr, "%llu bytes in %.3f s\n", static_cast<unsigned long long>(size), seconds);
  return 0;
}

int Measure(char** argv) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child) return 1;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  std::printf("%.3f %.3f %ld %d\n", wall, cpu, usage.ru_maxrss,
              WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "get" && argc == 5) return Get(argv[2], argv[3], std::atoi(argv[4]));
  if (mode == "measure" && argc >= 4 && std::string(argv[2]) == "--") return Measure(argv + 3);
  std::fprintf(stderr,
               "usage: dle_bench get <url> <folder> <connections>\n"
               "       dle_bench measure -- <program> [args...]\n");
  return 2;
}
