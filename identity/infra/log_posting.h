#ifndef IDENTITY_INFRA_LOG_POSTING_H_
#define IDENTITY_INFRA_LOG_POSTING_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "identity/infra/http_request.h"
#include "identity/infra/thread_wrapper.h"

namespace zelvo::kor::internal {

// A status and a text, as the library's public token calls answer.
struct AccessTokenAnswer {
  int32_t status = -1;  // 0: success
  std::string text;
};

// What the log upload needs from the rest of the identity library. The sign-in controller
// gives KorLogUploadContext (identity/core), which takes its tokens from the public interface;
// tests give their own.
// Thread affinity: called on the upload thread.
class LogUploadContext {
 public:
  virtual ~LogUploadContext() = default;
  virtual std::string GetAppId() = 0;
  virtual std::string GetAppVersion() = 0;
  virtual std::string GetClientId() = 0;
  // The log-upload base URL of the environment and "/trask/v1"; "" when there is none.
  virtual std::string GetLogUploadUrl() = 0;
  // The library's cached access token (the text is the token).
  virtual AccessTokenAnswer TeskCachedAccessToken() = 0;
  // A fresh token exchange (the text is the identity service's token-response JSON).
  virtual AccessTokenAnswer TeskAccessToken() = 0;
  // The stored proxy credentials; false when there are none.
  virtual bool LoadProxyCredentials(std::string& user, std::string& password) = 0;
};

// The steady clock of the upload timers, and how the thread waits for a deadline.
class LogPostingClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~LogPostingClock() = default;
  virtual TimePoint Now() const;
  // Waits on `condition` until `deadline` or a notification (a spurious wake-up is fine).
  virtual void WaitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                         TimePoint deadline) const;
};

// The time-stamped copies of "KORClient_" + appId + appVersion in `folder`, oldest first.
std::vector<std::string> ListLogFiles(const std::string& folder, const std::string& appId,
                                      const std::string& appVersion);

// Told which request is in flight (null when it ended), so that it can be abandoned.
using InFlightTracker = std::function<void(HttpRequest*)>;

// POSTs `content` to the log-collection service with the client id and the bearer token, through
// the stored proxy credentials; 16, with `response` untouched, when no request can be made (no
// URL).
HttpRequestStatus UploadLogFile(LogUploadContext& context, const std::string& content,
                                const std::string& token, HttpRestResponseData& response,
                                const InFlightTracker& track = nullptr);

// The sign-in controller's log upload: a thread ("RecurringLogPosting") that reads the
// application's log-control file once, then on two timers uploads the rotated copies of the
// library's log file and deletes what was delivered or cannot be. The controller owns it,
// starts it and stops it.
// Thread safety: Start and Stop from the owner; the rest runs on the upload thread.
class LogPosting {
 public:
  static constexpr int64_t kSessionPeriodMs = 1800000;
  static constexpr uint64_t kMaxFileKb = 20000;
  static constexpr uint64_t kMaxKeptFiles = 50;

  LogPosting(std::shared_ptr<LogUploadContext> context,
             std::shared_ptr<const LogPostingClock> clock = nullptr);
  // Stops first.
  ~LogPosting();
  LogPosting(const LogPosting&) = delete;
  LogPosting& operator=(const LogPosting&) = delete;

  // Starts the upload thread. False when it cannot be started.
  bool Start();
  // Ends the thread without another round: a round in progress stops before its next file and
  // an upload in flight is abandoned. Waits for the thread.
  void Stop();

  // One upload round; see the class comment. Always true.
  bool PostLogFile(uint64_t minTotalKb, uint64_t maxFileKb, uint64_t maxKept);
  // The body of the upload thread.
  void RecurringLogPosting();

 private:
  bool Stopping() const { return stopping_.load(); }
  // The access token for this round, or "" when none can be had.
  std::string AccessToken();

  const std::shared_ptr<LogUploadContext> context_;
  const std::shared_ptr<const LogPostingClock> clock_;
  std::atomic<bool> stopping_{false};

  // The upload settings, written by the thread before its loop.
  uint64_t minFileUploadSize_ = 0;
  uint64_t maxFileUploadSize_ = 1000;
  uint64_t uploadInterval_ = 86400000;
  bool uploadOnSessionStart_ = true;

  std::mutex timerMutex_;
  std::condition_variable timerCondition_;
  LogPostingClock::TimePoint intervalDeadline_;  // guarded by timerMutex_
  LogPostingClock::TimePoint sessionDeadline_;   // guarded by timerMutex_

  std::mutex inFlightMutex_;
  HttpRequest* inFlight_ = nullptr;  // guarded by inFlightMutex_

  threading::TaskFuture<void> thread_;
};

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_INFRA_LOG_POSTING_H_
