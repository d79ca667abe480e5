/*
 * Collects what the services took in, in four lists kept in order of arrival. One mutex guards
 * them all, so server threads can append while a test or the control route reads.
 */
#include "emulator/service_records.h"

#include <utility>

namespace emulator {

void ServiceRecords::AddAnswers(PostedAnswers answers) {
  std::lock_guard lock(mutex_);
  answers_.push_back(std::move(answers));
}

void ServiceRecords::AddIngestEvent(Json::Value event) {
  std::lock_guard lock(mutex_);
  ingestEvents_.push_back(std::move(event));
}

void ServiceRecords::AddTrackedEvent(TrackedEvent event) {
  std::lock_guard lock(mutex_);
  trackedEvents_.push_back(std::move(event));
}

void ServiceRecords::AddUploadedLog(UploadedLog log) {
  std::lock_guard lock(mutex_);
  uploadedLogs_.push_back(std::move(log));
}

// Returns a copy made under the lock: a reference would let the caller read the list while another
// thread's push_back moves its storage.
std::vector<PostedAnswers> ServiceRecords::answers() const {
  std::lock_guard lock(mutex_);
  return answers_;
}

std::vector<Json::Value> ServiceRecords::ingestEvents() const {
  std::lock_guard lock(mutex_);
  return ingestEvents_;
}

std::vector<TrackedEvent> ServiceRecords::trackedEvents() const {
  std::lock_guard lock(mutex_);
  return trackedEvents_;
}

std::vector<UploadedLog> ServiceRecords::uploadedLogs() const {
  std::lock_guard lock(mutex_);
  return uploadedLogs_;
}

}  // namespace emulator
