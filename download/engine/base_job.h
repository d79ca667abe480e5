#ifndef DOWNLOAD_ENGINE_BASE_JOB_H_
#define DOWNLOAD_ENGINE_BASE_JOB_H_

#include <atomic>
#include <cstdint>

namespace dle {

enum JobState : int32_t {
  JOB_PAUSE_REQUESTED = 0,
  JOB_IDLE = 1,
  JOB_STOP_REQUESTED = 2,
  JOB_STOPPED = 3,
  JOB_RUNNING = 4,
  JOB_DONE = 5,
  ERROR_STATE = 7,
  PAUSED_STATE = 8,
};

enum JobResult : int32_t {
  JOB_RESULT_DONE = 0,
  JOB_RESULT_FAILED = 1,
  JOB_RESULT_PAUSED = 2,
  JOB_RESULT_GIVE_BACK = 3,
};

// One unit of work of a file download: fetching a segment or writing one to the file. The
// state is written by the job's thread and by the threads that pause and stop it.
class BaseJob {
 public:
  explicit BaseJob(int32_t index) : index_(index) {}
  virtual ~BaseJob() = default;
  BaseJob(const BaseJob&) = delete;
  BaseJob& operator=(const BaseJob&) = delete;

  virtual int32_t execute(int32_t threadIndex) = 0;
  virtual bool pauseJob();
  virtual bool resumeJob();
  virtual bool requestStop();
  // Ends the job's transfer from another thread.
  virtual bool terminate() { return true; }
  virtual bool onError() { return true; }

  int32_t index() const { return index_; }
  int32_t state() const { return state_.load(); }
  void setState(int32_t state) { state_.store(state); }

 private:
  int32_t index_;
  std::atomic<int32_t> state_{JOB_IDLE};
};

}  // namespace dle

#endif  // DOWNLOAD_ENGINE_BASE_JOB_H_
