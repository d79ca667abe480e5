#ifndef FOUNDATION_THREADS_PROCESS_UTILS_H_
#define FOUNDATION_THREADS_PROCESS_UTILS_H_

#include <cstddef>
#include <string>
#include <vector>

namespace tarvo {
class Logger;
}

// Starts other programs with an argument vector; nothing ever goes through a shell. A child
// that is not waited for is reaped in the background, so none is left as a zombie.
// Thread safety: no state; any thread.
class ProcessUtils {
 public:
  // Error codes of LaunchProcess, written only on failure.
  static constexpr int kLaunchErrorEmptyPath = 1;
  static constexpr int kLaunchErrorNotFound = 2;
  static constexpr int kLaunchErrorCannotLaunch = 3;

  // What RunAndCaptureOutput collects: standard output alone (standard error stays ours) or
  // both joined in one pipe.
  enum class CapturedStreams { kOutput, kOutputAndErrors };
  enum class CaptureResult {
    kNotStarted,  // nothing ran
    kComplete,
    kCut,  // the child wrote more than the cap, or its output could not be read to the end
  };

  // Runs `executablePath` with exactly `arguments`, sharing this process's standard streams.
  // With `wait`, blocks until the child ends and writes its exit code (or the number of the
  // signal that ended it) to `exitStatus`. True when the child was started.
  static bool LaunchProcess(const std::string& executablePath,
                            const std::vector<std::string>& arguments, int& errorCode, bool wait,
                            int& exitStatus, bool bringToFront, tarvo::Logger* logger);

  // Runs `openToolPath` (empty: the platform settings' tool "open") with "-a", the
  // application name and `arguments`, its standard output discarded, without waiting. False
  // when the tool could not be started.
  static bool LaunchAppWithOpenCommand(const std::string& applicationName,
                                       const std::vector<std::string>& arguments,
                                       tarvo::Logger* logger,
                                       const std::string& openToolPath = "");

  // Runs `executablePath` with exactly `arguments` and its standard input empty, collects
  // `streams` into `output` and blocks until the child ends. `output` keeps the first
  // `capBytes` bytes; the rest is read and dropped so the child never blocks on a full pipe.
  // `exitStatus` is given as LaunchProcess gives it.
  static CaptureResult RunAndCaptureOutput(const std::string& executablePath,
                                           const std::vector<std::string>& arguments,
                                           std::string& output, int& exitStatus, size_t capBytes,
                                           CapturedStreams streams);
};

#endif  // FOUNDATION_THREADS_PROCESS_UTILS_H_
