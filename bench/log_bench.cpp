// Benchmark of the log file target: records per second written through tarvo::Logger to one
// LogTargetDefault file (every line under the file's cross-process lock), next to spdlog's
// basic file sink flushed after every line, writing lines of the same shape to its own file.
//   log_bench [records per run] [rounds]   (defaults 100000 and 5)
// Each case runs its writers in one or more forked processes, each with one or more threads,
// sharing the records of a run equally. After a warm-up run of each, the two loggers run in
// turn, `rounds` times each; a row shows the median records per second and the ratio. Every
// run checks that the file holds exactly one line per record. The system root and the home
// folder of the run are temporary folders.

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <sys/wait.h>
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

constexpr const char* kPayload = "download segment finished, bytes=1048576 elapsed=12ms";

struct Case {
  int processes;
  int threads;  // per process
};

// Writes `records` records on each of `threads` threads through one logger; set-up and
// tear-down of the logger stay outside: `begin` is called when the writer is ready.
using Writer = std::function<void(int threads, int records, const std::function<void()>& begin)>;

void RunThreads(int threads, const std::function<void(int)>& write) {
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) workers.emplace_back(write, t);
  for (auto& worker : workers) worker.join();
}

void WriteOwn(const std::string& folder, int threads, int records,
              const std::function<void()>& begin) {
  tarvo::LogTargetDefault target("LogBench");
  if (!target.SetLogFile("NEV.log", folder.c_str()) ||
      !tarvo::LogTargetRegistry::GetInstance().AddLogTarget(&target)) {
    std::fprintf(stderr, "log_bench: the log file cannot be opened in %s\n", folder.c_str());
    _exit(1);
  }
  tarvo::Logger logger("LogBench", "", "Setup", "NEVB", "Bench");
  begin();
  RunThreads(threads, [&logger, records](int thread) {
    for (int i = 0; i < records; ++i) logger.Info("record %d of thread %d: %s", i, thread, kPayload);
  });
  tarvo::LogTargetRegistry::GetInstance().RemoveLogTarget(&target);
}

void WriteSpdlog(const std::string& path, int threads, int records,
                 const std::function<void()>& begin) {
  auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path);
  spdlog::logger logger("bench", sink);
  logger.set_pattern("%m/%d/%y %H:%M:%S:%e | [%l] |  | Setup | NEVB | Bench |  |  | %t | " +
                     std::to_string(geteuid()) + " | %v");
  logger.flush_on(spdlog::level::info);
  begin();
  RunThreads(threads, [&logger, records](int thread) {
    for (int i = 0; i < records; ++i) logger.info("record {} of thread {}: {}", i, thread, kPayload);
  });
}

size_t CountLines(const std::string& path) {
  std::ifstream file(path);
  return static_cast<size_t>(std::count(std::istreambuf_iterator<char>(file),
                                        std::istreambuf_iterator<char>(), '\n'));
}

// One run: the processes get ready, then all start at once; records per second from the
// start to the last process's end.
double Run(const Case& c, int totalRecords, const std::string& file, const Writer& writer) {
  std::filesystem::remove(file);
  const int records = std::max(1, totalRecords / (c.processes * c.threads));
  int ready[2];
  int go[2];
  if (pipe(ready) != 0 || pipe(go) != 0) std::exit(1);
  std::vector<pid_t> children;
  for (int p = 0; p < c.processes; ++p) {
    const pid_t pid = fork();
    if (pid < 0) std::exit(1);
    if (pid == 0) {
      close(ready[0]);
      close(go[1]);
      writer(c.threads, records, [&] {
        char byte = 'r';
        if (write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 0) _exit(1);
      });
      _exit(0);
    }
    children.push_back(pid);
  }
  close(ready[1]);
  close(go[0]);
  for (int p = 0; p < c.processes; ++p) {
    char byte = 0;
    if (read(ready[0], &byte, 1) != 1) std::exit(1);
  }
  const auto start = std::chrono::steady_clock::now();
  close(go[1]);
  bool failed = false;
  for (const pid_t pid : children) {
    int status = 0;
    failed |= waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  close(ready[0]);
  const size_t expected = static_cast<size_t>(c.processes) * c.threads * records;
  if (failed || CountLines(file) != expected) {
    std::fprintf(stderr, "log_bench: a writer failed or lines were lost (%s)\n", file.c_str());
    std::exit(1);
  }
  return static_cast<double>(expected) / elapsed.count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int records = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  if (records <= 0 || rounds <= 0) {
    std::fprintf(stderr, "usage: log_bench [records per run] [rounds]\n");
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

  const std::string ownFile = folder + "/NEV.log";
  const std::string spdlogFile = folder + "/spdlog.log";
  const Writer own = [&](int threads, int count, const std::function<void()>& begin) {
    WriteOwn(folder, threads, count, begin);
  };
  const Writer flushed = [&](int threads, int count, const std::function<void()>& begin) {
    WriteSpdlog(spdlogFile, threads, count, begin);
  };

  std::printf("%-26s %16s %16s %8s\n", "writers", "LogTargetDefault", "spdlog flushed", "ratio");
  for (const Case& c : {Case{1, 1}, Case{1, 4}, Case{1, 16}, Case{4, 1}, Case{4, 4}}) {
    Run(c, records / 4, ownFile, own);
    Run(c, records / 4, spdlogFile, flushed);
    std::vector<double> ownRates;
    std::vector<double> spdlogRates;
    for (int round = 0; round < rounds; ++round) {
      ownRates.push_back(Run(c, records, ownFile, own));
      spdlogRates.push_back(Run(c, records, spdlogFile, flushed));
    }
    const double ownRate = Median(ownRates);
    const double spdlogRate = Median(spdlogRates);
    char label[64];
    std::snprintf(label, sizeof label, "%d process%s x %d thread%s", c.processes,
                  c.processes == 1 ? "" : "es", c.threads, c.threads == 1 ? "" : "s");
    std::printf("%-26s %16.0f %16.0f %7.2fx\n", label, ownRate, spdlogRate, ownRate / spdlogRate);
    std::fflush(stdout);
  }
  std::printf("(records per second, median of %d alternating runs of %d records after a warm-up)\n",
              rounds, records);
  std::filesystem::remove_all(base);
  return 0;
}
