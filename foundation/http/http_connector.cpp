/*
 * Sends HTTP requests through a platform::HttpSession, either on the caller's thread or on a
 * single worker. SendHTTPRequest checks the request and calls RunExchange, which prepares the
 * session on first use, performs the transfer and lets ReadResponse fill in headers and body. A
 * 407 leads to RunAuthenticationSequence, which repeats the exchange on the same session with
 * credentials added. SendHTTPRequestAsync runs this same path on the worker and reports through a
 * callback. workerMutex_ guards the worker, activeMutex_ the running sessions and the stop flags,
 * and credentialsMutex_ the proxy credentials.
 */
#include "foundation/http/http_connector.h"

#include <utility>

#include "foundation/http/http_authentication.h"
#include "foundation/http/http_request_lines.h"
#include "foundation/http/http_result_codes.h"
#include "foundation/http/proxy_detection.h"
#include "foundation/logging/logger.h"
#include "foundation/text/string_utils.h"
#include "platform/http/url_parts.h"
#include "platform/proxy/proxy_settings.h"

using platform::HttpFailure;

namespace {

constexpr char kSubTag[] = "HTTPConnector";

// Stream states as the log names them.
constexpr int kStreamStatusOpen = 2;
constexpr int kStreamStatusAtEnd = 5;
constexpr int kStreamStatusError = 7;

std::string RequestURL(const HTTPConnectorRequest& request) {
  std::string url = request.host;
  if (request.port != 0) url += ":" + std::to_string(request.port);
  return url + request.path;
}

bool IsAuthorizationHeader(const std::string& name) {
  const std::string lower = ToLowerCase(name);
  return lower == "authorization" || lower == "proxy-authorization";
}

// A bearer token or secret travels only over TLS, or to this machine.
bool SendsSecretInClear(const HTTPConnectorRequest& request, const std::string& url) {
  const platform::UrlParts parts = platform::SplitUrl(url);
  if (parts.scheme == "https" || platform::IsLoopbackHost(parts.host)) return false;
  // A header with an empty value holds no secret and does not block the request.
  for (const auto& [name, value] : request.headers) {
    if (!value.empty() && IsAuthorizationHeader(name)) return true;
  }
  return false;
}

bool HasValidArguments(const HTTPConnectorRequest& request) {
  return !request.host.empty() && !request.method.empty() && request.port >= 0 &&
         request.port <= 65535;
}

bool IsASCII(const std::string& text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

}  // namespace

HTTPConnector::HTTPConnector() = default;

HTTPConnector::~HTTPConnector() {
  {
    // The flag is set and the sessions are cancelled under one lock. A session is therefore either
    // in the list and cancelled here, or Perform sees the flag and does not start it. The lock is
    // released before Stop, because the worker needs it to leave Perform.
    std::lock_guard lock(activeMutex_);
    stopping_ = true;
    for (platform::HttpSession* session : activeSessions_) session->Cancel();
  }
  std::lock_guard lock(workerMutex_);
  worker_.Stop(nullptr, false);
}

void HTTPConnector::CancelAsync() {
  std::lock_guard worker(workerMutex_);
  {
    std::lock_guard lock(activeMutex_);
    // The flag stays set until the worker has stopped. Cancelling the current session alone would
    // not be enough, since an authentication sequence could go on to start another exchange. The
    // list also holds the sessions of synchronous calls, so those are cancelled too.
    cancelling_ = true;
    for (platform::HttpSession* session : activeSessions_) session->Cancel();
  }
  worker_.Stop(nullptr, false);
  std::lock_guard lock(activeMutex_);
  cancelling_ = false;
}

// Unlike CancelAsync, this sets no flag and cancels no session, so a running request goes on to
// its own end and its callback is called.
void HTTPConnector::JoinAsync() {
  std::lock_guard worker(workerMutex_);
  worker_.Stop(nullptr, false);
}

void HTTPConnector::SetLogger(tarvo::Logger* logger) { logger_ = logger; }

bool HTTPConnector::SetProxyCredentials(const std::string& userName, const std::string& password) {
  // An empty name is rejected and the credentials set before stay in force.
  if (userName.empty()) {
    tarvo::LogTo(logger(), tarvo::kLogLevelTrace, kSubTag,
                 "Empty userName while setting proxy credentials for HTTP request");
    return false;
  }
  std::lock_guard lock(credentialsMutex_);
  proxyUserName_ = userName;
  proxyPassword_ = password;
  return true;
}

std::pair<std::string, std::string> HTTPConnector::ProxyCredentials() const {
  // Both strings are copied under one lock, so a name is never paired with the password of another
  // update.
  std::lock_guard lock(credentialsMutex_);
  return {proxyUserName_, proxyPassword_};
}

void HTTPConnector::SetTimeUnitForTesting(std::chrono::milliseconds unit) { timeUnit_ = unit; }

HTTPConnectorResponse HTTPConnector::SendHTTPRequest(const HTTPConnectorRequest& request,
                                                     HTTPHeaderMap& responseHeaders,
                                                     std::string& responseBody) {
  if (!HasValidArguments(request)) {
    tarvo::LogTo(logger(), tarvo::kLogLevelError, kSubTag, "Invalid arguments to SendHTTPRequest");
    return kHTTPConnectorInvalidArguments;
  }
  // Holds what the exchanges of one call share: the URL, the session and the head of the latest
  // response.
  CallState call;
  call.url = RequestURL(request);
  // Checked before anything is logged or sent, and reported with the same code as malformed
  // arguments.
  if (SendsSecretInClear(request, call.url)) {
    tarvo::LogTo(logger(), tarvo::kLogLevelError, kSubTag,
                 "Refusing to send an Authorization header over an unencrypted connection");
    return kHTTPConnectorInvalidArguments;
  }
  LogRequest(request, call.url);
  HTTPConnectorResponse result = RunExchange(request, call, responseHeaders, responseBody);
  if (result == kHTTPConnectorProxyAuthRequired) {
    result = RunAuthenticationSequence(request, call, responseHeaders, responseBody);
  }
  // Runs after any authentication, so the headers logged are those of the last exchange.
  LogResponse(call.url, responseHeaders);
  return result;
}

// Makes at most two passes at the proxy. A second 407 ends in kHTTPConnectorProxyAuthFailed, and
// so does the first one here if no user name is set, because another pass would have nothing new
// to offer. Any result other than 401 or 407 is returned at once.
HTTPConnectorResponse HTTPConnector::RunAuthenticationSequence(const HTTPConnectorRequest& request,
                                                               CallState& call,
                                                               HTTPHeaderMap& headers,
                                                               std::string& body) {
  for (int pass = 1;; ++pass) {
    // The output still holds the proxy's 407 page and headers, which must not mix with those of
    // the next response.
    body.clear();
    headers.clear();
    // Read again on each pass, so credentials set in the meantime are used on the second one.
    const auto [userName, password] = ProxyCredentials();
    // The session exists here, because only an exchange that got a response leads to this point.
    // That exchange also left the 407 in call.head, which holds the challenge to answer.
    if (!applyAuthenticationCredentials(*call.session, call.head, userName, password, logger())) {
      return kHTTPConnectorFailure;
    }
    HTTPConnectorResponse result = RunExchange(request, call, headers, body);
    // The proxy has let the request through and the server now asks for credentials. call.head is
    // the 401 by now, so the same helper sets the server's credentials this time. They are tried
    // once, and a second 401 goes back to the caller.
    if (result == 401) {
      body.clear();
      if (!applyAuthenticationCredentials(*call.session, call.head, serverUserName_,
                                          serverPassword_, logger())) {
        return kHTTPConnectorFailure;
      }
      result = RunExchange(request, call, headers, body);
      return result == kHTTPConnectorProxyAuthRequired && pass == 2 ? kHTTPConnectorProxyAuthFailed
                                                                    : result;
    }
    if (result != kHTTPConnectorProxyAuthRequired) return result;
    if (pass == 2 || userName.empty()) return kHTTPConnectorProxyAuthFailed;
  }
}

bool HTTPConnector::PrepareRequest(const HTTPConnectorRequest& request, CallState& call) {
  // A body given with a method other than PUT or POST is not sent.
  const bool sendsBody =
      (request.method == "PUT" || request.method == "POST") && !request.body.empty();
  std::vector<std::string> lines;
  call.session = platform::HttpSession::Create();
  if (!call.session || !IsHTTPToken(request.method) ||
      !BuildRequestHeaderLines(request, sendsBody, lines)) {
    tarvo::LogTo(logger(), tarvo::kLogLevelError, kSubTag, "Unable to create HTTP request message");
    // Leaves no half-prepared session behind: RunExchange takes a session that is set to be ready
    // for use.
    call.session.reset();
    return false;
  }
  call.session->SetMethod(request.method);
  call.session->SetUrl(call.url);
  call.session->SetHeaderLines(std::move(lines));
  call.session->SetBody(sendsBody ? std::string_view(request.body) : std::string_view());
  return true;
}

platform::HttpOutcome HTTPConnector::Perform(platform::HttpSession& session) {
  {
    std::lock_guard lock(activeMutex_);
    // Testing the flags and adding the session happen under one lock. Otherwise a cancellation
    // could fall between the two and miss this session.
    if (stopping_ || cancelling_) return platform::HttpOutcome{HttpFailure::kCancelled};
    activeSessions_.push_back(&session);
  }
  // The lock is not held during the transfer, so CancelAsync and the destructor can take it and
  // cancel the session.
  const platform::HttpOutcome outcome = session.Perform();
  std::lock_guard lock(activeMutex_);
  // The list holds plain pointers, so the session must leave it before its owner, the CallState,
  // goes away.
  std::erase(activeSessions_, &session);
  return outcome;
}

HTTPConnectorResponse HTTPConnector::RunExchange(const HTTPConnectorRequest& request,
                                                 CallState& call, HTTPHeaderMap& headers,
                                                 std::string& body) {
  tarvo::LogTo(logger(), tarvo::kLogLevelDebug, kSubTag, "URL: %s", call.url.c_str());
  // The proxy settings are read for each exchange, so a change takes effect even between two
  // authentication passes.
  const platform::ProxySettings proxies = platform::ReadProxySettings();
  LogProxyDetection(proxies, logger());
  // Only the first exchange of a call creates the session. Later ones reuse it, since the
  // credentials have been set on it.
  if (!call.session && !PrepareRequest(request, call)) return kHTTPConnectorFailure;

  platform::HttpSession& session = *call.session;
  std::string collected;
  bool tooLarge = false;
  const size_t limit = request.maxResponseBytes;
  session.SetBodySink([&collected, &tooLarge, limit](std::string_view chunk) {
    // `collected` never grows past the limit, so the subtraction cannot wrap, whereas adding the
    // two sizes could. With a limit of 100 and 90 bytes collected, a chunk of 10 is taken and one
    // of 11 stops the transfer.
    if (chunk.size() > limit - collected.size()) {
      tooLarge = true;
      return false;
    }
    collected.append(chunk);
    return true;
  });
  session.SetProxy(proxies.ProxyFor(call.url));
  // The timeout counts units of timeUnit_: with a unit of 10 ms, a timeout of 30 lasts 300 ms.
  session.SetTimeout(timeUnit_ * request.timeout);
  const platform::HttpOutcome outcome = Perform(session);
  // The sink refers to local variables, while the session lives on in `call`, so it must be
  // removed before this method returns.
  session.SetBodySink(nullptr);

  // Comes before the outcome is looked at, because a transfer stopped by the sink would otherwise
  // be reported as whatever failure the session gives for it. The caller's headers and body are
  // left untouched.
  if (tooLarge) {
    tarvo::LogTo(logger(), tarvo::kLogLevelError, kSubTag,
                 "Response message is larger than %zu bytes", limit);
    return kHTTPConnectorResponseTooLarge;
  }
  HTTPConnectorResponse result = kHTTPConnectorSuccess;
  switch (outcome.failure) {
    case HttpFailure::kNone:
      tarvo::LogTo(logger(), tarvo::kLogLevelDebug, kSubTag, "HTTP stream status received: %d.",
                   kStreamStatusAtEnd);
      // Kept for RunAuthenticationSequence, which reads the challenge from it.
      call.head = session.ResponseHead();
      result = ReadResponse(call.head, collected, headers, body);
      break;
    case HttpFailure::kTimedOut:
    case HttpFailure::kCancelled:
      tarvo::LogTo(logger(), tarvo::kLogLevelDebug, kSubTag, "HTTP stream status received: %d.",
                   kStreamStatusOpen);
      result = ResponseForFailure(outcome);
      break;
    case HttpFailure::kBadRequest:
      tarvo::LogTo(logger(), tarvo::kLogLevelError, kSubTag, "Unable to open HTTP stream (%d)",
                   outcome.libraryCode);
      return kHTTPConnectorFailure;
    default:
      tarvo::LogTo(logger(), tarvo::kLogLevelDebug, kSubTag, "HTTP stream status received: %d.",
                   kStreamStatusError);
      tarvo::LogTo(logger(), tarvo::kLogLevelError, kSubTag, "Stream error: %d, %d",
                   static_cast<int>(outcome.failure), outcome.libraryCode);
      result = ResponseForFailure(outcome);
      break;
  }

  const auto encoding = headers.find("Content-Encoding");
  if (encoding != headers.end() && encoding->second.find("gzip") != std::string::npos) {
    std::string inflated;
    bool overLimit = false;
    // The limit applies again to the inflated text, since a small compressed body can grow far
    // beyond it. If inflating fails for another reason, the body stays as it was received and the
    // result does not change.
    if (GunzipString(body, inflated, limit, &overLimit)) {
      body = std::move(inflated);
    } else if (overLimit) {
      tarvo::LogTo(logger(), tarvo::kLogLevelError, kSubTag,
                   "Response message inflates to more than %zu bytes", limit);
      body.clear();
      return kHTTPConnectorResponseTooLarge;
    } else {
      tarvo::LogTo(logger(), tarvo::kLogLevelWarn, kSubTag, "Some error occured in unzip");
    }
  }
  return result;
}

// The status alone decides the result. An incomplete header, an empty field list or an empty body
// is logged but does not turn a success into a failure.
HTTPConnectorResponse HTTPConnector::ReadResponse(const platform::HttpResponseHead& head,
                                                  std::string& collected, HTTPHeaderMap& headers,
                                                  std::string& body) {
  lastHTTPStatus_ = head.status;
  tarvo::LogTo(logger(), tarvo::kLogLevelInfo, kSubTag, "HTTP status code received: %d.",
               head.status);
  const HTTPConnectorResponse result = ResponseForStatus(head.status);
  if (result == kHTTPConnectorProxyAuthRequired) {
    tarvo::LogTo(logger(), tarvo::kLogLevelError, kSubTag,
                 "HTTP Request Status code received: 407. The proxy requires authentication.");
  } else if (result != kHTTPConnectorSuccess) {
    tarvo::LogTo(logger(), tarvo::kLogLevelError, kSubTag, "received response code %d", result);
  }

  tarvo::LogTo(logger(), tarvo::kLogLevelDebug, kSubTag, "Reading HTTP response header...");
  if (!head.complete) {
    tarvo::LogTo(logger(), tarvo::kLogLevelError, kSubTag, "Response Header is not complete.");
  } else if (head.fields.empty()) {
    tarvo::LogTo(logger(), tarvo::kLogLevelError, kSubTag, "Response Header count is 0.");
  } else {
    for (size_t index = 0; index < head.fields.size(); ++index) {
      const auto& [name, value] = head.fields[index];
      // A field with a byte of 0x80 or above in its name or value is left out, and the rest are
      // still taken. When a name occurs again, the later value replaces the earlier one.
      if (IsASCII(name) && IsASCII(value)) {
        headers[name] = value;
      } else {
        tarvo::LogTo(logger(), tarvo::kLogLevelWarn, kSubTag,
                     "Unable to get HTTP response header key and value at index %d",
                     static_cast<int>(index));
      }
    }
  }

  tarvo::LogTo(logger(), tarvo::kLogLevelDebug, kSubTag, "Reading HTTP response message...");
  if (collected.empty()) {
    tarvo::LogTo(logger(), tarvo::kLogLevelError, kSubTag, "Response message is empty");
  } else {
    body = std::move(collected);
  }
  return result;
}

bool HTTPConnector::applyAuthenticationCredentials(platform::HttpSession& request,
                                                   const platform::HttpResponseHead& response,
                                                   const std::string& userName,
                                                   const std::string& password,
                                                   tarvo::Logger* logger) {
  // The status tells who is asking: 407 is the proxy, and any other status is treated as the
  // server.
  const bool proxy = response.status == 407;
  const std::string challengeName = proxy ? "proxy-authenticate" : "www-authenticate";
  std::string challenge;
  for (const auto& [name, value] : response.fields) {
    if (ToLowerCase(name) != challengeName) continue;
    // A response may carry several challenge fields. "NTLM" and "Basic realm=x" are joined to
    // "NTLM, Basic realm=x", and ChallengeScheme then picks the first scheme it knows, here NTLM.
    if (!challenge.empty()) challenge += ", ";
    challenge += value;
  }
  const platform::HttpAuthScheme scheme = ChallengeScheme(challenge);
  if (scheme == platform::HttpAuthScheme::kNone) {
    tarvo::LogTo(logger, tarvo::kLogLevelError, kSubTag,
                 "Failed to create authentication object from response in "
                 "applyAuthenticationCredentials");
    return false;
  }
  const platform::HttpCredentials credentials = CredentialsFor(scheme, userName, password);
  if (proxy) {
    request.SetProxyCredentials(credentials);
  } else {
    request.SetServerCredentials(credentials);
  }
  return true;
}

HTTPConnectorResponse HTTPConnector::SendHTTPRequestAsync(const HTTPConnectorRequest& request,
                                                          void* userData,
                                                          HTTPAsyncCallback callback) {
  bool idle = false;
  // Claimed before the async fields are touched, so they cannot change while a worker is reading
  // them. Each failure after this point has to clear busy_ again, or no later request would be
  // accepted.
  if (!busy_.compare_exchange_strong(idle, true)) {
    tarvo::LogTo(logger(), tarvo::kLogLevelError, kSubTag,
                 "SendHTTPRequestAsync: Another async request already in progress ");
    return kHTTPConnectorInvalidArguments;
  }
  if (!HasValidArguments(request)) {
    busy_ = false;
    tarvo::LogTo(logger(), tarvo::kLogLevelError, kSubTag,
                 "SendHTTPRequestAsync: Invalid arguments");
    return kHTTPConnectorInvalidArguments;
  }
  std::lock_guard worker(workerMutex_);
  // The previous worker has returned from its callback and is ending.
  worker_.Stop(nullptr, false);
  // The request is copied, so the caller's own may go away at once. `userData` is kept as a bare
  // pointer and has to stay valid until the callback has run.
  asyncRequest_ = request;
  asyncUserData_ = userData;
  asyncCallback_ = callback;
  if (!worker_.Start(&HTTPConnector::RunWorker, this, nullptr)) {
    busy_ = false;
    tarvo::LogTo(logger(), tarvo::kLogLevelError, kSubTag,
                 "SendHTTPRequestAsync: Failed in thread creation");
    return kHTTPConnectorFailure;
  }
  return kHTTPConnectorSuccess;
}

void HTTPConnector::RunWorker(void* connector) {
  auto* self = static_cast<HTTPConnector*>(connector);
  // The callback gets pointers to these local variables, so it must copy whatever it wants to
  // keep.
  HTTPHeaderMap headers;
  std::string body;
  const HTTPConnectorResponse result = self->SendHTTPRequest(self->asyncRequest_, headers, body);
  bool stopping = false;
  {
    std::lock_guard lock(self->activeMutex_);
    stopping = self->stopping_ || self->cancelling_;
  }
  // A connector being destroyed takes its owner with it, and a cancelled request's owner no
  // longer waits for it: no callback then.
  if (self->asyncCallback_ != nullptr && !stopping) {
    self->asyncCallback_(result, &headers, &body, self->asyncUserData_);
  }
  // Cleared only after the callback has returned, so a new async request made from inside the
  // callback is refused.
  self->busy_ = false;
}

void HTTPConnector::LogRequest(const HTTPConnectorRequest& request, const std::string& url) const {
  std::string headerLines;
  for (const auto& [name, value] : request.headers) {
    // Authorization headers are left out completely, name and value, to keep their secrets out of
    // the log.
    if (!IsAuthorizationHeader(name)) headerLines += name + " : " + value + "\n";
  }
  tarvo::LogTo(logger(), tarvo::kLogLevelInfo, kSubTag,
               "Sending HTTP request message: Method: %s || URL: %s || Timeout: %d || "
               "Compression: %s || Request headers: %s",
               request.method.c_str(), url.c_str(), request.timeout,
               request.compression ? "true" : "false", headerLines.c_str());
}

void HTTPConnector::LogResponse(const std::string& url, const HTTPHeaderMap& headers) const {
  std::string headerLines;
  for (const auto& [name, value] : headers) headerLines += name + " : " + value + "\n";
  tarvo::LogTo(logger(), tarvo::kLogLevelInfo, kSubTag,
               "Received HTTP response:\nURL = %s\nResponse code = %d\nResponse headers:\n%s",
               url.c_str(), lastHTTPStatus_.load(), headerLines.c_str());
}
