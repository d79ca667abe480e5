#ifndef DOWNLOAD_ENGINE_HTTP_COMMUNICATOR_H_
#define DOWNLOAD_ENGINE_HTTP_COMMUNICATOR_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "download/engine/download_preferences.h"
#include "download/engine/engine_mutex.h"
#include "download/engine/engine_timings.h"
#include "download/engine/proxy_manager.h"
#include "download/engine/transfer_error.h"
#include "platform/http/http_session.h"

namespace DLEHTTPCommunicator {

// Results of one read step.
enum ReadResult : int {
  HTTP_READ_ERROR = 0,
  HTTP_MORE_DATA_AVAILABLE = 1,
  HTTP_READ_COMPLETE = 2,
  HTTP_NOT_INITIALIZED = 3,
};

// One HTTP connection of the download engine: HEAD requests for size and ETag, the byte-range
// probe, and a GET read as a pull stream, one step at a time, straight into the caller's
// buffer. Connections, name lookups and cookies are shared by every communicator of the
// process, so the segments of one download reuse idle connections. Every failure becomes one
// TransferError.
// Thread affinity: one job's thread makes the requests and reads; closeConnection may come
// from any thread and wakes a read that waits for the socket.
class HttpCommunicator {
 public:
  explicit HttpCommunicator(const dle::EngineTimings& timings = dle::DefaultEngineTimings());
  ~HttpCommunicator();
  HttpCommunicator(const HttpCommunicator&) = delete;
  HttpCommunicator& operator=(const HttpCommunicator&) = delete;

  bool initialize(dle::ProxyHolder* proxyHolder, dle::DleWorkingPreferences* preferences);
  std::string buildUrl(const std::string& host, const std::string& path, bool includePort) const;
  std::string getRequestUrl() const;
  bool getRemoteFileSize(uint64_t& size);
  bool createAndSendRequest(const std::string& path);
  bool checkByteRangeAcceptanceByServer(uint64_t fileSize, bool sendHeadAgain);
  // Bytes start..end, inclusive.
  bool initHttpDownload(uint64_t start, uint64_t end);
  bool initWholeFileDownload();
  int downloadRemainingData(uint8_t* buffer, uint64_t& bytes, uint64_t maxBytes);
  bool getResponseHeaderValue(const std::string& name, std::string& value);
  dle::TransferError getLastError();
  void closeConnection();
  int statusCode() const { return statusCode_; }

  // The error type of a response status (0 for a success status).
  static int32_t StatusErrorType(int status, bool singleStream, bool noRetry);
  // "DOMAIN\user" into the account domain and the user name.
  static void SplitProxyUser(const std::string& name, std::string& domain, std::string& user);
  // The leading decimal number of a Retry-After value; a date counts as 0.
  static uint64_t RetryAfterSeconds(std::string_view value);

 private:
  std::unique_ptr<platform::HttpSession> NewSession(const std::string& method,
                                                    const std::string& url,
                                                    std::vector<std::string> extraHeaders);
  bool SendHead(const std::string& url);
  bool OpenStream(const std::string& url, std::vector<std::string> extraHeaders, bool ranged,
                  uint64_t start, uint64_t end);
  platform::HttpSession::StreamAnswer OnChunk(std::string_view chunk);
  bool CheckResponse();
  bool OfTheKnownVersion();
  bool handleHttpStatusCode(int status);
  void setError(int32_t type, int64_t code, const std::string& message);
  void handleFailure(const platform::HttpOutcome& outcome, int osError);
  void handleErrorDomainHttpError(int code);
  void handleErrorDomainPosixError(int engineErrno);
  void handleErrorDomainNetDBError(int code);
  void ReleaseStream();
  void ApplyCredentials(platform::HttpSession& session);
  std::vector<std::string> PreferenceHeaderLines() const;

  const dle::EngineTimings& timings_;
  dle::EngineMutex lock_;
  dle::ProxyHolder* proxyHolder_ = nullptr;
  std::atomic<bool> initialised_{false};
  dle::DleWorkingPreferences* preferences_ = nullptr;
  std::atomic<bool> requestOpen_{false};
  uint64_t rangeStart_ = 0;
  dle::TransferError lastError_;
  std::vector<std::pair<std::string, std::string>> responseHeaders_;
  bool haveResponseHeaders_ = false;
  int statusCode_ = 0;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> reading_{false};
  std::thread::id owner_;

  std::mutex sessionMutex_;  // guards the session pointer against closeConnection
  std::unique_ptr<platform::HttpSession> session_;

  // The read in progress: the caller's buffer, and what did not fit into it.
  uint8_t* target_ = nullptr;
  uint64_t targetRoom_ = 0;
  uint64_t targetFilled_ = 0;
  std::string spill_;
  size_t spillOffset_ = 0;
  bool paused_ = false;
  bool responseChecked_ = false;
  bool responseFailed_ = false;
  bool finished_ = false;
  // What the open GET must deliver.
  bool ranged_ = false;
  bool probing_ = false;
  uint64_t expectedStart_ = 0;
  uint64_t expectedEnd_ = 0;
  uint64_t streamBytes_ = 0;
};

}  // namespace DLEHTTPCommunicator

#endif  // DOWNLOAD_ENGINE_HTTP_COMMUNICATOR_H_
