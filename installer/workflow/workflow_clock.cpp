/*
 * Implements the workflow's time source over the system clock and the calling thread's sleep; one
 * shared instance is made on the first call, and later calls return it.
 */
#include "installer/workflow/workflow_clock.h"

#include <thread>

namespace {

class SystemClock : public WorkflowClock {
 public:
  int64_t now() const override {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  void sleepFor(std::chrono::milliseconds duration) override {
    std::this_thread::sleep_for(duration);
  }
};

}  // namespace

std::shared_ptr<WorkflowClock> SystemWorkflowClock() {
  static const std::shared_ptr<WorkflowClock> clock = std::make_shared<SystemClock>();
  return clock;
}
