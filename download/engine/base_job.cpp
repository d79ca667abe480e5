/*
 * Moves a job between its states when another thread pauses, resumes or stops it. The calls only
 * store the new state and do not wait for the job to act on it.
 */
#include "download/engine/base_job.h"

#include "download/engine/engine_log.h"

namespace dle {
namespace {

bool StoppedOrStopping(int32_t state) {
  return state == JOB_STOP_REQUESTED || state == JOB_STOPPED || state == JOB_DONE;
}

}  // namespace

bool BaseJob::pauseJob() {
  const int32_t current = state();
  if (StoppedOrStopping(current)) {
    EngineLog(10, "BaseJob::pauseJob: job is either stopped or getting stopped");
    return false;
  }
  // Only a running job has work to interrupt, so it gets a request; a job in another state goes
  // straight to idle.
  setState(current == JOB_RUNNING ? JOB_PAUSE_REQUESTED : JOB_IDLE);
  return true;
}

bool BaseJob::resumeJob() {
  if (StoppedOrStopping(state())) {
    EngineLog(10, "BaseJob::resumeJob : job is either stopped or getting stopped");
    return false;
  }
  setState(JOB_RUNNING);
  return true;
}

bool BaseJob::requestStop() {
  const int32_t current = state();
  // A finished job has nobody left to answer a request, so it becomes stopped at once.
  setState(current == JOB_STOPPED || current == JOB_DONE ? JOB_STOPPED : JOB_STOP_REQUESTED);
  return true;
}

}  // namespace dle
