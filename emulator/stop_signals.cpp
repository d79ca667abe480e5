/*
 * Keeps stop signals pending through the thread's signal mask and collects them with sigwait, so
 * no handler function is needed.
 */
#include "emulator/stop_signals.h"

#include <pthread.h>

namespace emulator {

StopSignals::StopSignals() {
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGTERM);
  sigaddset(&signals_, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

int StopSignals::Wait() {
  int received = 0;
  while (sigwait(&signals_, &received) != 0) {
  }
  return received;
}

}  // namespace emulator
