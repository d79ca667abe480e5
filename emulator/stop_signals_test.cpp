#include "emulator/stop_signals.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <thread>

namespace {

// A stop signal sent to the process while a later-started thread runs reaches the wait, not a
// handler's default end; the thread's mask came from the waiting one.
TEST(StopSignalsTest, TheWaitTakesEachStopSignalSentToTheProcess) {
  sigset_t before;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  {
    emulator::StopSignals stopSignals;
    for (const int sent : {SIGTERM, SIGINT}) {
      std::thread worker([sent] { kill(getpid(), sent); });
      worker.join();
      EXPECT_EQ(stopSignals.Wait(), sent);
    }
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace
