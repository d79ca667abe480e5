/*
 * Turns each transfer error into a verdict: retry, back off, give up, fatal or no error.
 * http_backoff_error raises the counter of the error's type, picks the public code and, for errors
 * worth another try, checks a count against a cap. The outcome stays in result_ until the next
 * error, and copyErrorRecord hands out a copy. Counts carry over from call to call, so a cap
 * covers all errors of a type since its last reset, not just consecutive ones.
 */
#include "download/engine/retry_policy.h"

#include <algorithm>

#include "download/engine/engine_log.h"

namespace dle {
namespace {

// Counters are raised before the check, so errors 1 to 12 of a type are retried and the 13th gives
// up.
constexpr uint64_t kMaxRetries = 12;
constexpr uint64_t kMaxBackoffs = 2;
constexpr uint64_t kMaxValidationRetries = 10;

}  // namespace

RetryPolicy::RetryPolicy(const EngineTimings& timings) : timings_(timings) {}

void RetryPolicy::copyErrorRecord(DleErrorRecord& record) const {
  record = result_;
}

// Leaves segmentCounters_ alone, so a segment that keeps failing validation gains no new tries
// from this.
void RetryPolicy::clearErrorCounters() {
  typeCounters_.clear();
}

// Gives the types in intermittentTypes_ their full retries back. Unreachable-server and
// retry-after counts are not in that list and keep growing. Erasing equals zeroing, since the next
// ++ recreates the entry from 0.
void RetryPolicy::resetIntermittentErrors() {
  for (int32_t type : intermittentTypes_) {
    auto found = typeCounters_.find(type);
    if (found == typeCounters_.end()) continue;
    EngineLog(30, "resetting intermitent error %d from to %d to 0", type,
              static_cast<int>(found->second));
    typeCounters_.erase(found);
  }
}

// Narrower than VERDICT_FATAL: a type that reaches only the default case of http_backoff_error,
// such as ERROR_HTTP_REDIRECTION_LOOP, gets that verdict but returns false here.
bool RetryPolicy::isFatalErrorType(int32_t type) {
  return type == 4 || type == ERROR_HTTP_FATAL || type == ERROR_HTTP_NOT_FOUND ||
         type == ERROR_HTTP_AUTHENTICATION || type == ERROR_FILE_CHANGED_ON_SERVER;
}

// Every branch gives up; only a code not listed here also clears userRetryable. It is static and
// fills the caller's record, so it needs no policy and touches no counter.
void RetryPolicy::setFileSystemError(int64_t code, DleErrorRecord& record,
                                     const std::string& path) {
  record.extendedCode = code;
  record.verdict = VERDICT_GIVE_UP;
  record.userRetryable = true;
  if (code == 13 || code == 513) {
    record.code = ERROR_WRITE_PERMISSION;
    record.message =
        "Access is denied to read or write the file (or directory) at the given location: " + path;
  } else if (code == 514) {
    record.code = ERROR_BAD_PATH_NAME;
    record.message =
        "The path used is invalid or unavailable and hence operation is not permitted at this "
        "path:" +
        path;
  } else if (code == 10020) {
    record.code = ERROR_OUTPUT_DISK_FULL;
    record.message = "The disk is full to create file at:" + path;
  } else {
    record.code = ERROR_FILE_HANDLING;
    record.message = "There is some error in handling the file system.";
    record.userRetryable = false;
  }
}

// Expects a count that already includes this error. Going over the cap restarts the counter: the
// 13th error gives up, and a 14th counts as 1 and is retried.
int32_t RetryPolicy::CappedRetry(int32_t type, uint64_t count, const char* overshootFormat,
                                 int level) {
  if (count <= kMaxRetries) return VERDICT_RETRY;
  typeCounters_[type] = 0;
  EngineLog(level, overshootFormat, static_cast<int>(count));
  return VERDICT_GIVE_UP;
}

// The random part spreads out the retries, and the server's retryAfter acts as a lower bound. With
// base 10 and spread 5, a draw of 9 gives 10 + 9 % 5 = 14 seconds; a retryAfter of 45 raises that
// to 45. Both spreads must be nonzero because they are divisors.
uint64_t RetryPolicy::BackoffWait(uint64_t count, uint64_t retryAfter) {
  const uint32_t draw = timings_.random();
  const uint64_t wait = count == 1 ? timings_.firstBackoffBase + draw % timings_.firstBackoffSpread
                                   : timings_.secondBackoffBase + draw % timings_.secondBackoffSpread;
  return std::max(wait, retryAfter);
}

// Starts from "give up, user may retry"; each case changes only what differs. waitSeconds is
// written for VERDICT_BACK_OFF alone, so read it only with that verdict.
int32_t RetryPolicy::http_backoff_error(const TransferError& error) {
  result_.extendedCode = error.code;
  result_.message = error.message;
  result_.userRetryable = true;
  result_.verdict = VERDICT_GIVE_UP;
  const uint64_t count = ++typeCounters_[error.type];
  int32_t verdict = VERDICT_GIVE_UP;
  switch (error.type) {
    case ERROR_HTTP_NONE:
      result_.code = ERROR_NONE;
      verdict = VERDICT_NO_ERROR;
      break;
    case ERROR_FILE_SYSTEM:
      // Replaces the message copied above; with no path known here, the texts that name one end
      // without it.
      setFileSystemError(error.code, result_, "");
      break;
    case ERROR_FILE_WRITE_PERMISSION:
      result_.code = ERROR_WRITE_PERMISSION;
      break;
    case ERROR_FILE_DISK_FULL:
      result_.code = ERROR_OUTPUT_DISK_FULL;
      break;
    case ERROR_HTTP_NOT_FOUND:
      result_.code = ERROR_HTTP_INVALID_URL;
      result_.userRetryable = false;
      verdict = VERDICT_FATAL;
      break;
    case ERROR_HTTP_SERVER_UNREACHABLE:
      result_.code = ERROR_NETWORK_UNAVAILABLE;
      if (count <= kMaxRetries) {
        verdict = VERDICT_RETRY;
      } else {
        // The counter stays: every later error of this type gives up too.
        EngineLog(50, "Retry count overshoot for ERROR_HTTP_SERVER_UNREACHABLE - %d",
                  static_cast<int>(count));
      }
      break;
    case ERROR_HTTP_CONNECTION_ERR:
      result_.code = ERROR_SERVER_UNRESPONSIVE;
      verdict = CappedRetry(error.type, count, "Retry count overshoot for ERROR_HTTP_CONNECTION_ERR - %d", 30);
      break;
    case ERROR_HTTP_TIMEOUT:
      result_.code = ERROR_SERVER_UNRESPONSIVE;
      verdict = CappedRetry(error.type, count, "Retry count overshoot for http_timeout_error - %d", 30);
      break;
    case ERROR_HTTP_AUTHENTICATION:
      result_.code = ERROR_CLIENT_AUTHENTICATION_REQUIRED;
      result_.userRetryable = false;
      EngineLog(30, "Setting Fatal error for status code 401");
      verdict = VERDICT_FATAL;
      break;
    case ERROR_HTTP_PROXY_AUTHENTICATION:
      result_.code = ERROR_PROXY_AUTHENTICATION_REQUIRED;
      break;
    case ERROR_HTTP_INTERMITTENT:
    case ERROR_HTTP_PARSE_FAILURE:
      result_.code = ERROR_HTTP_FAILURE;
      verdict = CappedRetry(error.type, count, "Retry count overshoot for ERROR_HTTP_INTERMITTENT - %d", 30);
      break;
    case ERROR_HTTP_RETRY_AFTER:
      result_.code = ERROR_HTTP_FAILURE;
      if (count <= kMaxBackoffs) {
        result_.waitSeconds = BackoffWait(count, error.retryAfterSeconds);
        EngineLog(30, "Retrying in http_backoff_error. Retry Count- %d, Retry Val- %d",
                  static_cast<int>(count), static_cast<int>(result_.waitSeconds));
        verdict = VERDICT_BACK_OFF;
      } else {
        // The third error gives up, and the one after it is treated as a first back-off again.
        typeCounters_[error.type] = 0;
        EngineLog(30, "Retry count overshoot for http_backoff_error - %d", static_cast<int>(count));
      }
      break;
    case ERROR_HTTP_DEAD_CONNECTION:
      result_.code = ERROR_SERVER_UNRESPONSIVE;
      break;
    case ERROR_SEGMENT_VALIDATION_FAILURE: {
      result_.code = ERROR_DOWNLOAD_FILE_INVALID;
      // The cap works on this segment's own count, not on the type counter, so failures spread
      // over many segments do not add up. The 11th failure of one segment is fatal, though
      // userRetryable stays true.
      const uint64_t failures = ++segmentCounters_[error.segmentNumber];
      if (failures <= kMaxValidationRetries) {
        verdict = VERDICT_RETRY;
      } else {
        segmentCounters_[error.segmentNumber] = 0;
        EngineLog(30, "Retry count overshoot for ERROR_SEGMENT_VALIDATION_FAILURE - %d",
                  static_cast<int>(failures));
        verdict = VERDICT_FATAL;
      }
      break;
    }
    case ERROR_FILE_CHANGED_ON_SERVER:
      result_.code = ERROR_BITS_SWAPPED_ON_SERVER;
      result_.userRetryable = false;
      verdict = VERDICT_FATAL;
      break;
    // Types without a case, among them ERROR_HTTP_FATAL, fail on their first occurrence.
    default:
      result_.code = ERROR_HTTP_FAILURE;
      result_.userRetryable = false;
      verdict = VERDICT_FATAL;
      break;
  }
  result_.verdict = verdict;
  return verdict;
}

}  // namespace dle
