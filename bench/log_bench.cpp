// Benchmark of the log file target: records per second written through tarvo::Logger to one
// LogTargetDefault file (every record under the file's cross-process lock, one write per
// line), by one thread and by four, next to spdlog's basic file sink writing lines of the same
// shape to its own file, flushed after every line and buffered.
//   log_bench [records per thread]   (default 100000)
// Prints one row per writer with the median of three runs. The system root and the home folder
// of the run are temporary folders.

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/logging/log_target_default.h"
#include "foundation/logging/log_target_registry.h"
#include "foundation/logging/logger.h"
#include "platform/session/console_user.h"
#include "platform/settings/platform_settings.h"

namespace {

constexpr int kRuns = 3;
constexpr const char* kPayload = "download segment finished, bytes=1048576 elapsed=12ms";

size_t CountLines(const std::string& path) {
  std::ifstream file(path);
  return static_cast<size_t>(std::count(std::istreambuf_iterator<char>(file),
                                        std::istreambuf_iterator<char>(), '\n'));
}

// Runs `write(thread, records)` on `threads` threads at once; returns records per second.
double Measure(int threads, int records, const std::function<void(int, int)>& write) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) workers.emplace_back(write, t, records);
  for (auto& worker : workers) worker.join();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return threads * static_cast<double>(records) / elapsed.count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double RunTarget(const std::string& folder, int threads, int records) {
  std::vector<double> rates;
  for (int run = 0; run < kRuns; ++run) {
    std::filesystem::remove(folder + "/NEV.log");
    tarvo::LogTargetDefault target("LogBench");
    if (!target.SetLogFile("NEV.log", folder.c_str()) ||
        !tarvo::LogTargetRegistry::GetInstance().AddLogTarget(&target)) {
      std::fprintf(stderr, "log_bench: the log file cannot be opened in %s\n", folder.c_str());
      std::exit(1);
    }
    tarvo::Logger logger("LogBench", "", "Setup", "NEVB", "Bench");
    rates.push_back(Measure(threads, records, [&logger](int thread, int count) {
      for (int i = 0; i < count; ++i) logger.Info("record %d of thread %d: %s", i, thread, kPayload);
    }));
    tarvo::LogTargetRegistry::GetInstance().RemoveLogTarget(&target);
    if (CountLines(folder + "/NEV.log") != static_cast<size_t>(threads) * records) {
      std::fprintf(stderr, "log_bench: LogTargetDefault lost lines\n");
      std::exit(1);
    }
  }
  return Median(rates);
}

double RunSpdlog(const std::string& folder, int threads, int records, bool flushEveryLine) {
  std::vector<double> rates;
  const std::string path = folder + "/spdlog.log";
  for (int run = 0; run < kRuns; ++run) {
    std::filesystem::remove(path);
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path);
    spdlog::logger logger("bench", sink);
    logger.set_pattern("%m/%d/%y %H:%M:%S:%e | [%l] |  | Setup | NEVB | Bench |  |  | %t | " +
                       std::to_string(geteuid()) + " | %v");
    if (flushEveryLine) logger.flush_on(spdlog::level::info);
    rates.push_back(Measure(threads, records, [&logger](int thread, int count) {
      for (int i = 0; i < count; ++i) logger.info("record {} of thread {}: {}", i, thread, kPayload);
    }));
    logger.flush();
    sink.reset();
    if (CountLines(path) != static_cast<size_t>(threads) * records) {
      std::fprintf(stderr, "log_bench: spdlog lost lines\n");
      std::exit(1);
    }
  }
  return Median(rates);
}

}  // namespace

int main(int argc, char** argv) {
  const int records = argc > 1 ? std::atoi(argv[1]) : 100000;
  if (records <= 0) {
    std::fprintf(stderr, "usage: log_bench [records per thread]\n");
    return 2;
  }
  std::string base = (std::filesystem::temp_directory_path() / "zov-log-bench-XXXXXX").string();
  if (mkdtemp(base.data()) == nullptr) return 1;
  const std::string home = base + "/home";
  const std::string folder = base + "/logs";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(folder);
  platform::PlatformSettings settings;
  settings.systemRoot = base + "/root";
  platform::SetPlatformSettingsForTesting(settings);
  platform::SetConsoleUserForTesting(platform::ConsoleUser{getuid(), getgid(), "bench", home});

  std::printf("%-44s %14s %14s\n", "records per second", "1 thread", "4 threads");
  const double own1 = RunTarget(folder, 1, records);
  const double own4 = RunTarget(folder, 4, records);
  const double flushed1 = RunSpdlog(folder, 1, records, true);
  const double flushed4 = RunSpdlog(folder, 4, records, true);
  const double buffered1 = RunSpdlog(folder, 1, records, false);
  const double buffered4 = RunSpdlog(folder, 4, records, false);
  std::printf("%-44s %14.0f %14.0f\n", "LogTargetDefault (file lock, write per line)", own1, own4);
  std::printf("%-44s %14.0f %14.0f\n", "spdlog basic_file_sink_mt, flush per line", flushed1,
              flushed4);
  std::printf("%-44s %14.0f %14.0f\n", "spdlog basic_file_sink_mt, buffered", buffered1, buffered4);
  std::printf("%-44s %13.2fx %13.2fx\n", "LogTargetDefault / spdlog flushed", own1 / flushed1,
              own4 / flushed4);
  std::printf("%-44s %13.2fx %13.2fx\n", "LogTargetDefault / spdlog buffered", own1 / buffered1,
              own4 / buffered4);
  std::printf("(%d records per thread, median of %d runs)\n", records, kRuns);
  std::filesystem::remove_all(base);
  return 0;
}
