#ifndef EMULATOR_REQUEST_LOG_H_
#define EMULATOR_REQUEST_LOG_H_

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "emulator/http_exchange.h"

namespace emulator {

// Every request a server received, in arrival order. Thread-safe.
class RequestLog {
 public:
  // Numbers the request among those to its path and keeps it; returns the numbered copy.
  RecordedRequest Add(RecordedRequest request);

  std::vector<RecordedRequest> All() const;
  std::vector<RecordedRequest> To(const std::string& path) const;
  size_t CountTo(const std::string& path) const;

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  std::map<std::string, size_t> counts_;
};

}  // namespace emulator

#endif  // EMULATOR_REQUEST_LOG_H_
