#ifndef INSTALLER_WORKFLOW_WORKFLOW_CLOCK_H_
#define INSTALLER_WORKFLOW_WORKFLOW_CLOCK_H_

#include <chrono>
#include <cstdint>
#include <memory>

// The time the workflow reads and the pauses it takes (the 50 ms poll, the reload pause of a
// network error), so that tests can run them without waiting.
// Thread safety: any thread.
class WorkflowClock {
 public:
  virtual ~WorkflowClock() = default;
  // Seconds since 1970.
  virtual int64_t now() const = 0;
  virtual void sleepFor(std::chrono::milliseconds duration) = 0;
};

// The system's clock and sleep.
std::shared_ptr<WorkflowClock> SystemWorkflowClock();

#endif  // INSTALLER_WORKFLOW_WORKFLOW_CLOCK_H_
