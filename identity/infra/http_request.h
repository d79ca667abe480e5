#ifndef IDENTITY_INFRA_HTTP_REQUEST_H_
#define IDENTITY_INFRA_HTTP_REQUEST_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "identity/infra/http_utils.h"

namespace platform {
class HttpSession;
}

namespace zelvo::kor::internal {

template <typename Result>
class KorThread;

// The outcome of an exchange.
enum HttpRequestStatus : int32_t {
  kHttpRequestSuccess = 0,           // also every HTTP code the code table does not list
  kHttpRequestAsyncStartFailed = 2,
  kHttpRequestNetworkError = 3,      // not delivered, or refused as malformed
  kHttpRequestNotBuilt = 5,          // nothing was sent
  kHttpRequestTimedOut = 6,
  kHttpRequestProxyError = 8,        // the proxy failed or asked for credentials
  kHttpRequestUnauthorized = 9,
  kHttpRequestClientError = 12,
  kHttpRequestNotFound = 13,
  kHttpRequestTooManyRequests = 14,
  kHttpRequestServerError = 15,
  kHttpRequestOtherError = 16,
};

// The status of an HTTP code: 401 9, 404 13, 407 8, 408 6, 429 14, 500-505 15, the other
// client errors 12 or 3, everything else (1xx to 3xx, 418, ...) 0.
HttpRequestStatus HttpStatusFromCode(uint16_t code);

inline constexpr uint16_t kNoHttpResponse = 65535;
// The largest body an exchange takes, raw or inflated; the identity service's answers are small.
inline constexpr size_t kHttpDefaultMaxResponseBytes = 16u << 20;

struct HttpRestResponseData {
  HttpRequestStatus status = kHttpRequestOtherError;
  uint16_t httpCode = kNoHttpResponse;
  HttpHeaderList headers;  // of the final response, names as the server sent them
  std::string body;
  std::string rawBody;  // a second copy of the body when the request asked for one
};

// Methods of a request; any other value is sent as "UNKNOWN".
enum HttpMethod : uint32_t {
  kHttpPost = 0,
  kHttpGet = 1,
  kHttpPut = 2,
  kHttpDelete = 3,
  kHttpUnknown = 255,
};

using HttpCompletion = std::function<void(HttpRestResponseData)>;

// What a request sends and what came back from its last exchange.
class HttpRequestParams {
 public:
  void SetMethod(uint32_t method) { method_ = method; }
  void SetUrl(const std::string& url) { url_ = url; }
  void SetHeaders(const HttpHeaderList& headers) { headers_ = headers; }
  void SetQuery(const QueryParameterList& query) { query_ = query; }
  void SetBody(const std::string& body) { body_ = body; }
  void SetTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
  void SetCompletion(HttpCompletion completion) { completion_ = std::move(completion); }
  void SetRawCopy(bool rawCopy) { rawCopy_ = rawCopy; }
  void SetMaxResponseBytes(size_t bytes) { maxResponseBytes_ = bytes; }
  void SetProxyCredentials(const std::string& user, const std::string& password) {
    proxyUser_ = user;
    proxyPassword_ = password;
  }
  void SetResponse(const HttpRestResponseData& response) { response_ = response; }

  uint32_t GetMethod() const { return method_; }
  const std::string& GetUrl() const { return url_; }
  const HttpHeaderList& GetHeaders() const { return headers_; }
  const QueryParameterList& GetQuery() const { return query_; }
  const std::string& GetBody() const { return body_; }
  std::chrono::milliseconds GetTimeout() const { return timeout_; }
  const HttpCompletion& GetCompletion() const { return completion_; }
  const HttpRestResponseData& GetResponse() const { return response_; }
  bool GetRawCopy() const { return rawCopy_; }
  size_t GetMaxResponseBytes() const { return maxResponseBytes_; }
  const std::string& GetProxyUser() const { return proxyUser_; }
  const std::string& GetProxyPassword() const { return proxyPassword_; }

 private:
  uint32_t method_ = kHttpUnknown;
  std::string url_;  // without a query: the query list is joined on with "?"
  HttpHeaderList headers_;
  std::string body_;  // UTF-8
  QueryParameterList query_;
  std::chrono::milliseconds timeout_ = std::chrono::seconds(60);
  HttpCompletion completion_;
  HttpRestResponseData response_;
  bool rawCopy_ = false;
  size_t maxResponseBytes_ = kHttpDefaultMaxResponseBytes;
  std::string proxyUser_;
  std::string proxyPassword_;
};

// One HTTP exchange of the identity library over the platform's HTTP session: a fresh
// connection per exchange, redirects followed (a secret never leaves its origin), cookies kept
// for the process, the system's proxies with the stored proxy credentials, and every outcome
// reduced to one HttpRequestStatus.
// Thread affinity: one caller at a time; destroying the request waits for a running
// asynchronous send.
class HttpRequest {
 public:
  static constexpr char kClassTag[] = "HttpRequest";

  HttpRequest();
  virtual ~HttpRequest();
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  // Sends synchronously with time-out t (connecting and stalling limit t, the whole exchange
  // 2t) and copies the response into `response`.
  virtual HttpRequestStatus SendHttpRequestSync(HttpRestResponseData& response,
                                                std::chrono::milliseconds timeout) = 0;
  // Sends on a worker thread and calls `completion` (when given) with the response there:
  // 0 started, 5 not started, 16 failed to start. Touch the request again only after the
  // completion has run; destroying it from inside the completion is safe.
  virtual HttpRequestStatus SendHttpRequestAsync(HttpCompletion completion,
                                                 std::chrono::milliseconds timeout) = 0;

  // 0 and both kept for proxy authentication when `user` is not empty; 1 and nothing kept
  // otherwise. They are given to the proxy only, never sent to the server or logged.
  int SetProxyCredentials(const std::string& user, const std::string& password);

  // Ends the running exchange at once, and every later one of this request, with 16. Any
  // thread, while the request lives.
  void Abandon();

  HttpRequestParams& Params() { return params_; }
  const HttpRequestParams& Params() const { return params_; }

 protected:
  // The synchronous exchange; fills the response of the parameters.
  HttpRequestStatus SendHttpRequestSyncInternal();
  // Replaces the worker (waiting for the former one) and starts the exchange on it.
  HttpRequestStatus SendHttpRequestAsyncInternal();

 private:
  void OnAsyncSendComplete();
  // Notes the session of the running exchange (null when it ends); false once abandoned.
  bool TrackSession(platform::HttpSession* session);

  std::mutex sessionMutex_;
  bool abandoned_ = false;                      // guarded by sessionMutex_
  platform::HttpSession* activeSession_ = nullptr;  // guarded by sessionMutex_
  HttpRequestParams params_;
  std::unique_ptr<KorThread<HttpRequestStatus>> worker_;
};

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_INFRA_HTTP_REQUEST_H_
