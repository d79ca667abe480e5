#ifndef EMULATOR_STOP_SIGNALS_H_
#define EMULATOR_STOP_SIGNALS_H_

#include <signal.h>

namespace emulator {

// The signals that end a program serving until it is told to stop: SIGTERM and SIGINT, blocked
// from construction in the calling thread and every thread it starts afterwards, so that only
// Wait takes them. SIGPIPE is ignored: a peer that goes away ends no program.
class StopSignals {
 public:
  StopSignals();
  // Returns the stop signal that came.
  int Wait();

 private:
  sigset_t signals_;
};

}  // namespace emulator

#endif  // EMULATOR_STOP_SIGNALS_H_
