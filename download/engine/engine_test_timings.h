#ifndef DOWNLOAD_ENGINE_ENGINE_TEST_TIMINGS_H_
#define DOWNLOAD_ENGINE_ENGINE_TEST_TIMINGS_H_

// Engine timings shrunk for tests: every pause and limit in milliseconds. Test code only.

#include <chrono>

#include "download/engine/engine_timings.h"

namespace dle_test {

inline dle::EngineTimings FastTimings() {
  using std::chrono::milliseconds;
  dle::EngineTimings timings;
  timings.workerIdlePause = milliseconds(1);
  timings.poolThreadStartPause = milliseconds(0);
  timings.poolPausePoll = milliseconds(1);
  timings.stopPoll = milliseconds(1);
  timings.stopForceAtPoll = 20;
  timings.stopAbandonAtPoll = 60;
  timings.fileHandleRetryPause = milliseconds(1);
  timings.resumeFlushInterval = milliseconds(5);
  timings.backoffSecond = milliseconds(1);
  timings.readPause = milliseconds(0);
  timings.readSlice = milliseconds(50);
  // No test waits for it; a loaded machine under a sanitizer may need all of it.
  timings.headTimeout = milliseconds(30000);
  timings.connectionDroppedPause = milliseconds(1);
  timings.closeWaitPoll = milliseconds(1);
  timings.probeReadPause = milliseconds(1);
  timings.probeStallLimit = milliseconds(300);
  timings.probeRetryPause = milliseconds(1);
  timings.connectTimeout = milliseconds(2000);
  timings.singleStreamStall = milliseconds(1500);
  timings.monitorTick = milliseconds(1);
  timings.monitorPausedPause = milliseconds(5);
  return timings;
}

}  // namespace dle_test

#endif  // DOWNLOAD_ENGINE_ENGINE_TEST_TIMINGS_H_
