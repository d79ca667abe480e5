#include "emulator/request_log.h"

#include <utility>

namespace emulator {

RecordedRequest RequestLog::Add(RecordedRequest request) {
  std::lock_guard lock(mutex_);
  request.number = ++counts_[request.path];
  requests_.push_back(request);
  return request;
}

std::vector<RecordedRequest> RequestLog::All() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<RecordedRequest> RequestLog::To(const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedRequest> matching;
  for (const auto& request : requests_) {
    if (request.path == path) matching.push_back(request);
  }
  return matching;
}

size_t RequestLog::CountTo(const std::string& path) const {
  std::lock_guard lock(mutex_);
  const auto found = counts_.find(path);
  return found == counts_.end() ? 0 : found->second;
}

}  // namespace emulator
