#ifndef DOWNLOAD_ENGINE_ENGINE_TIMINGS_H_
#define DOWNLOAD_ENGINE_ENGINE_TIMINGS_H_

#include <chrono>
#include <cstdint>
#include <functional>

namespace dle {

// Every pause, poll, watchdog, stop limit and back-off of one file download, with its clock
// and its random source. The defaults are the engine's own values; tests hand in a record with
// shorter durations so nothing waits for real time-outs.
struct EngineTimings {
  using Clock = std::chrono::steady_clock;

  // Worker threads and pools.
  std::chrono::milliseconds workerIdlePause{100};
  std::chrono::milliseconds poolThreadStartPause{10};
  std::chrono::milliseconds poolPausePoll{10};
  std::chrono::milliseconds stopPoll{10};
  int stopForceAtPoll = 299;     // about 3 s: the job is told to terminate
  int stopAbandonAtPoll = 999;   // about 10 s: the thread is joined regardless

  // Files.
  std::chrono::milliseconds fileHandleRetryPause{500};
  // Complete segments gather this long before one flush marks them in the resume file; a
  // download that ends sooner never waits for the disk.
  std::chrono::milliseconds resumeFlushInterval{2000};

  // Back-off for Retry-After errors, in seconds reported to the client.
  uint64_t firstBackoffBase = 10;
  uint64_t firstBackoffSpread = 5;
  uint64_t secondBackoffBase = 30;
  uint64_t secondBackoffSpread = 10;
  // The length of one second of a back-off wait.
  std::chrono::milliseconds backoffSecond{1000};

  // HTTP reads.
  std::chrono::milliseconds readPause{10};
  std::chrono::milliseconds readSlice{1000};
  int readSlices = 10;
  // A HEAD request waits this long for its answer.
  std::chrono::milliseconds headTimeout{10000};
  std::chrono::milliseconds connectionDroppedPause{700};
  std::chrono::milliseconds closeWaitPoll{100};
  int closeWaitPolls = 18001;
  std::chrono::milliseconds connectTimeout{30000};

  // A single stream without data for longer than this has timed out.
  std::chrono::milliseconds singleStreamStall{59000};

  // Monitor.
  std::chrono::milliseconds monitorTick{10};
  std::chrono::milliseconds monitorPausedPause{100};
  std::chrono::seconds deadConnectionLimit{100};

  // Byte-range probe.
  std::chrono::milliseconds probeReadPause{10};
  std::chrono::milliseconds probeStallLimit{5000};
  std::chrono::milliseconds probeRetryPause{100};
  std::chrono::milliseconds probeTimeLimit{120000};
  int probeMaxAttempts = 5;

  // Clock of every deadline above; random source of the back-off spread.
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
  std::function<uint32_t()> random = DefaultRandom;

  // Seeded with the current time in seconds, one draw per call.
  static uint32_t DefaultRandom();
};

// The record with every default.
const EngineTimings& DefaultEngineTimings();

}  // namespace dle

#endif  // DOWNLOAD_ENGINE_ENGINE_TIMINGS_H_
