/*
 * Uploads the rotated copies of the application's log file from one background thread and limits
 * how many stay on disk. Start launches RecurringLogPosting, which reads the settings once and
 * then sleeps until the nearer of two deadlines; when one is due it runs PostLogFile, which lists
 * the copies, gets a token and sends them one after another through UploadLogFile. Stop reaches
 * into this from the owner's thread by way of the atomic stop flag, the in-flight request pointer
 * and the timer condition, in that order.
 */
#include "identity/infra/log_posting.h"

#include <json/json.h>

#include <algorithm>
#include <exception>
#include <memory>

#include "identity/core/kor_lib_factory.h"
#include "identity/infra/file_utils.h"
#include "identity/infra/http_rest_connector_for_post.h"
#include "identity/infra/log_control.h"
#include "identity/infra/logger.h"
#include "identity/infra/platform_facts.h"

namespace zelvo::kor::internal {
namespace {

constexpr char kClassTag[] = "KorController";
constexpr std::chrono::seconds kUploadTimeout(60);
constexpr std::chrono::seconds kSessionStartDelay(5);
constexpr std::chrono::seconds kSessionLateDelay(300);

Logger* PostingLogger() { return KorLibFactory::GetLogger(kClassTag); }

// The part of a copy's path from its first blank on: the time stamp, which sorts in time order.
bool CompareLogFileNames(const std::string& a, const std::string& b) {
  // Paths from one listing share their folder, so a blank inside the folder's own path shifts both
  // comparisons alike. What then decides is the stamp: "2024-01-01 00-00-05" comes before
  // "2024-01-01 00-00-30".
  const size_t blankA = a.find(' ');
  const size_t blankB = b.find(' ');
  if (blankA != std::string::npos && blankB != std::string::npos) {
    return a.compare(blankA, std::string::npos, b, blankB, std::string::npos) < 0;
  }
  return a < b;
}

// The "access_token" of a token-response JSON text; "" when it has none.
std::string AccessTokenFromResponse(const std::string& json) {
  if (json.empty()) return {};
  // The parser reports bad text by returning false, but asString throws when the token is an
  // object or an array. Both end as an empty token, which the caller takes as "send nothing".
  try {
    Json::Value response;
    std::string errors;
    const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    if (!reader->parse(json.data(), json.data() + json.size(), &response, &errors)) return {};
    return response.get("access_token", "").asString();
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

LogPostingClock::TimePoint LogPostingClock::Now() const { return std::chrono::steady_clock::now(); }

void LogPostingClock::WaitUntil(std::condition_variable& condition,
                                std::unique_lock<std::mutex>& lock, TimePoint deadline) const {
  condition.wait_until(lock, deadline);
}

std::vector<std::string> ListLogFiles(const std::string& folder, const std::string& appId,
                                      const std::string& appVersion) {
  // The closing blank tells rotated copies from the live file: for "Mirabo1" and "2.1" the prefix
  // is "KORClient_Mirabo12.1 ", which "KORClient_Mirabo12.1.log" does not contain.
  const std::string prefix = "KORClient_" + appId + appVersion + " ";
  std::vector<std::string> names;
  ListFilesInFolder(folder, names);
  std::vector<std::string> paths;
  for (const std::string& name : names) {
    if (name.find(prefix) == std::string::npos) continue;
    std::string path = folder;
    AppendPathComponent(path, name);
    paths.push_back(path);
  }
  std::sort(paths.begin(), paths.end(), CompareLogFileNames);
  return paths;
}

HttpRequestStatus UploadLogFile(LogUploadContext& context, const std::string& content,
                                const std::string& token, HttpRestResponseData& response,
                                const InFlightTracker& track) {
  const std::string url = context.GetLogUploadUrl();
  if (url.empty()) return kHttpRequestOtherError;
  const HttpHeaderList headers = {
      {"Content-Type", "text/plain; charset=utf-8"},
      {"X-Api-Key", context.GetClientId()},
      {"Authorization", "Bearer " + token},
  };
  std::unique_ptr<HttpRequest> request = CreateHttpPostRequest(url, headers, {}, content);
  if (!request) return kHttpRequestOtherError;
  std::string user;
  std::string password;
  if (context.LoadProxyCredentials(user, password)) request->SetProxyCredentials(user, password);
  // The tracker holds a raw pointer, so it is told of the request before the blocking send and
  // told null before the request is destroyed on return.
  if (track) track(request.get());
  const HttpRequestStatus status = request->SendHttpRequestSync(response, kUploadTimeout);
  if (track) track(nullptr);
  return status;
}

LogPosting::LogPosting(std::shared_ptr<LogUploadContext> context,
                       std::shared_ptr<const LogPostingClock> clock)
    : context_(std::move(context)),
      clock_(clock != nullptr ? std::move(clock) : std::make_shared<const LogPostingClock>()) {}

// The thread's lambda captures this, so the thread has to end before the members are destroyed.
LogPosting::~LogPosting() { Stop(); }

bool LogPosting::Start() {
  // A second Start while the thread's future is still held is a successful no-op, so there is one
  // upload thread at most.
  if (thread_.valid()) return true;
  try {
    thread_ = threading::ThreadWrapper::RunAsync([this] { RecurringLogPosting(); },
                                                 "RecurringLogPosting");
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// The order matters. The flag goes first, so that no new work begins; the request is abandoned
// next, because a round runs with timerMutex_ held and the lock below could otherwise wait for the
// whole upload. The future is dropped last, once the thread has been told and woken. The flag is
// not cleared again, so a stopped object does no more rounds.
void LogPosting::Stop() {
  stopping_ = true;
  {
    const std::lock_guard lock(inFlightMutex_);
    if (inFlight_ != nullptr) inFlight_->Abandon();
  }
  {
    // Taking the mutex after setting the flag closes a gap: the thread is either already waiting
    // and gets the notification, or has yet to test the flag and sees it set.
    const std::lock_guard lock(timerMutex_);
    sessionDeadline_ = clock_->Now();
  }
  timerCondition_.notify_all();
  thread_ = threading::TaskFuture<void>();
}

void LogPosting::RecurringLogPosting() {
  if (!Stopping()) {
    // LoadLogControl leaves this record alone unless the whole file was read, so the defaults
    // serve for a missing file, an invalid one or an empty application id.
    LogControl control;
    std::string logs;
    const std::string appId = context_->GetAppId();
    if (!appId.empty() && GetUserLogsFolder(logs) == 0 &&
        LoadLogControl(logs, appId, control) == LogControlRead::kInvalid) {
      if (Logger* logger = PostingLogger()) logger->Info("%s: Invalid Json", "RecurringLogPosting");
    }
    minFileUploadSize_ = control.GetMinFileUploadSize();
    maxFileUploadSize_ = control.GetMaxFileUploadSize();
    uploadInterval_ = control.GetUploadInterval();
    uploadOnSessionStart_ = control.GetUploadOnSessionStart();
  }

  // Held for the life of the loop, rounds included, and released only while waiting.
  std::unique_lock lock(timerMutex_);
  const auto start = clock_->Now();
  const auto interval = std::chrono::milliseconds(uploadInterval_);
  sessionDeadline_ = start + (uploadOnSessionStart_ ? kSessionStartDelay : kSessionLateDelay);
  intervalDeadline_ = start + interval;
  while (!Stopping()) {
    auto now = clock_->Now();
    if (now >= intervalDeadline_) {
      // The next deadline counts from now and not from the missed one, so a long delay causes one
      // late round and not a burst. It is set before the round, so the time spent uploading is
      // part of the interval.
      intervalDeadline_ = now + interval;
      PostLogFile(minFileUploadSize_, kMaxFileKb, kMaxKeptFiles);
    }
    // The time is read again because the round above may have taken minutes.
    now = clock_->Now();
    if (!Stopping() && now >= sessionDeadline_) {
      sessionDeadline_ = now + std::chrono::milliseconds(kSessionPeriodMs);
      // The two timers differ in their threshold: by default an interval round sends whatever
      // there is (0 KB), while a session round waits for 1000 KB in total.
      PostLogFile(maxFileUploadSize_, kMaxFileKb, kMaxKeptFiles);
    }
    if (Stopping()) break;
    clock_->WaitUntil(timerCondition_, lock, std::min(intervalDeadline_, sessionDeadline_));
  }
}

std::string LogPosting::AccessToken() {
  const AccessTokenAnswer cached = context_->TeskCachedAccessToken();
  if (cached.status == 0) return cached.text;
  if (Logger* logger = PostingLogger()) {
    logger->Error("", "%s: No Cached Access Token found with Status %lu", "PostLogFile",
                  static_cast<unsigned long>(cached.status));
  }
  const AccessTokenAnswer fresh = context_->TeskAccessToken();
  if (fresh.status == 0 && !fresh.text.empty()) return AccessTokenFromResponse(fresh.text);
  if (Logger* logger = PostingLogger()) {
    logger->Error("", "%s: No Access Token found with Status %lu", "PostLogFile",
                  static_cast<unsigned long>(fresh.status));
  }
  return {};
}

bool LogPosting::PostLogFile(uint64_t minTotalKb, uint64_t maxFileKb, uint64_t maxKept) {
  std::string logs;
  if (Stopping() || GetUserLogsFolder(logs) != 0) return true;
  const std::vector<std::string> files =
      ListLogFiles(logs, context_->GetAppId(), context_->GetAppVersion());
  if (files.empty()) return true;

  // Runs parallel to files. Zero marks a copy that is neither sent nor counted for the cap: empty,
  // of unknown size, discarded or delivered.
  std::vector<int64_t> sizes(files.size(), 0);
  uint64_t total = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    int64_t size = 0;
    if (!GetFileSize(files[i], size)) {
      if (Logger* logger = PostingLogger()) {
        logger->Error("", "%s: File Size Calculation Failed", "PostLogFile");
      }
    } else if (static_cast<uint64_t>(size) > maxFileKb * 1024) {
      if (Logger* logger = PostingLogger()) {
        logger->Error("", "%s: Log file too large to attempt upload, discarding it",
                      "PostLogFile");
      }
      DeleteFile(files[i]);
    } else {
      sizes[i] = size;
      total += static_cast<uint64_t>(size);
    }
  }

  if (total >= minTotalKb * 1024) {
    const std::string token = AccessToken();
    for (size_t i = 0; i < files.size() && !token.empty(); ++i) {
      // Leaves before the cap below, so a stopped round deletes nothing more.
      if (Stopping()) return true;
      if (sizes[i] <= 0) continue;
      std::string content;
      ReadFile(files[i], content);
      HttpRestResponseData response;
      UploadLogFile(*context_, content, token, response, [this](HttpRequest* request) {
        const std::lock_guard lock(inFlightMutex_);
        inFlight_ = request;
        // Closes the race with Stop: a request registered after Stop looked at inFlight_ finds the
        // flag already set here, and one registered earlier is abandoned by Stop itself.
        if (request != nullptr && Stopping()) request->Abandon();
      });
      const uint16_t code = response.httpCode;
      if (code == 200 || code == 201 || code == 204) {
        DeleteFile(files[i]);
        sizes[i] = 0;
      } else if (code == 413) {
        if (Logger* logger = PostingLogger()) {
          logger->Error("", "%s: Upload got request-too-large error, discarding log file",
                        "PostLogFile");
        }
        DeleteFile(files[i]);
        sizes[i] = 0;
      } else if (Logger* logger = PostingLogger()) {
        logger->Error("", "%s: Failed to post logs with status %lu", "PostLogFile",
                      static_cast<unsigned long>(code));
      }
    }
  }

  // Reached also when the total was below the threshold or no token was had, so the folder stays
  // bounded while nothing can be sent. The indices follow the oldest-first order: with 53 pending
  // and 50 allowed, entries 0 to 2 are deleted.
  std::vector<size_t> pending;
  for (size_t i = 0; i < files.size(); ++i) {
    if (sizes[i] > 0) pending.push_back(i);
  }
  if (pending.size() > maxKept) {
    const size_t excess = pending.size() - maxKept;
    if (Logger* logger = PostingLogger()) {
      logger->Info("%s: Too many log files for later retry, discarding %lu files", "PostLogFile",
                   static_cast<unsigned long>(excess));
    }
    for (size_t i = 0; i < excess; ++i) DeleteFile(files[pending[i]]);
  }
  return true;
}

}  // namespace zelvo::kor::internal
