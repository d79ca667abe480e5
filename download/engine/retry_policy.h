#ifndef DOWNLOAD_ENGINE_RETRY_POLICY_H_
#define DOWNLOAD_ENGINE_RETRY_POLICY_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "download/engine/dle_error_record.h"
#include "download/engine/engine_timings.h"
#include "download/engine/transfer_error.h"

namespace dle {

// Judges each error of one file download: counts errors per type and validation failures per
// segment, caps the retries, picks the back-off wait and fills the public error record.
// No lock of its own: callers hold the file's error lock (the probe's policy is its own).
class RetryPolicy {
 public:
  explicit RetryPolicy(const EngineTimings& timings = DefaultEngineTimings());

  int32_t http_backoff_error(const TransferError& error);
  void copyErrorRecord(DleErrorRecord& record) const;
  const DleErrorRecord& result() const { return result_; }
  void clearErrorCounters();
  void resetIntermittentErrors();
  static void setFileSystemError(int64_t code, DleErrorRecord& record, const std::string& path);
  static bool isFatalErrorType(int32_t type);

 private:
  int32_t CappedRetry(int32_t type, uint64_t count, const char* overshootFormat, int level);
  uint64_t BackoffWait(uint64_t count, uint64_t retryAfter);

  const EngineTimings& timings_;
  const std::vector<int32_t> intermittentTypes_{ERROR_HTTP_TIMEOUT, ERROR_HTTP_PARSE_FAILURE,
                                                ERROR_HTTP_INTERMITTENT,
                                                ERROR_HTTP_CONNECTION_ERR};
  DleErrorRecord result_;
  std::map<int32_t, uint64_t> typeCounters_;
  std::map<uint64_t, uint64_t> segmentCounters_;
};

}  // namespace dle

#endif  // DOWNLOAD_ENGINE_RETRY_POLICY_H_
