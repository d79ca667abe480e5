/*
 * Maps HTTP codes to the library's statuses and holds the parts of a request that coordinate
 * threads: cancelling the running session and sending on a worker. An asynchronous send runs the
 * synchronous exchange on the worker, which leaves its response in the parameters, and the
 * completion then takes it from there. The mutex covers only the session pointer and the abandoned
 * flag; the parameters have no lock, so a caller must leave them alone while a worker runs.
 */
#include "identity/infra/http_request.h"

#include <exception>

#include "identity/core/kor_lib_factory.h"
#include "identity/infra/kor_thread.h"
#include "identity/infra/logger.h"
#include "platform/http/http_session.h"

namespace zelvo::kor::internal {

HttpRequestStatus HttpStatusFromCode(uint16_t code) {
  switch (code) {
    case 400: case 402: case 403: case 405: case 406: case 409: case 412: case 415: case 416:
      return kHttpRequestClientError;
    case 401: return kHttpRequestUnauthorized;
    case 404: return kHttpRequestNotFound;
    case 407: return kHttpRequestProxyError;
    case 408: return kHttpRequestTimedOut;
    case 410: case 411: case 413: case 414: case 417:
      return kHttpRequestNetworkError;
    case 429: return kHttpRequestTooManyRequests;
    case 500: case 501: case 502: case 503: case 504: case 505:
      return kHttpRequestServerError;
    default: return kHttpRequestSuccess;
  }
}

HttpRequest::HttpRequest() = default;

// The worker goes first: its task uses the parameters.
HttpRequest::~HttpRequest() { worker_.reset(); }

int HttpRequest::SetProxyCredentials(const std::string& user, const std::string& password) {
  if (user.empty()) return 1;
  params_.SetProxyCredentials(user, password);
  return 0;
}

void HttpRequest::Abandon() {
  const std::lock_guard lock(sessionMutex_);
  abandoned_ = true;
  // Cancelling under the lock keeps the session alive for the call, because the exchange needs the
  // same lock to withdraw the pointer before it destroys the session.
  if (activeSession_ != nullptr) activeSession_->Cancel();
}

bool HttpRequest::TrackSession(platform::HttpSession* session) {
  const std::lock_guard lock(sessionMutex_);
  // An abandoned request stores no pointer and returns false, so an Abandon() that arrives before
  // the session is registered still stops the exchange: PerformHop then returns without performing
  // it.
  activeSession_ = abandoned_ ? nullptr : session;
  return !abandoned_;
}

HttpRequestStatus HttpRequest::SendHttpRequestAsyncInternal() {
  worker_.reset();
  worker_ = std::make_unique<KorThread<HttpRequestStatus>>(
      [this] { return SendHttpRequestSyncInternal(); });
  const int started = worker_->StartTask([this](HttpRequestStatus) { OnAsyncSendComplete(); });
  return started == 0 ? kHttpRequestSuccess : kHttpRequestNotBuilt;
}

void HttpRequest::OnAsyncSendComplete() {
  // Copies first: the completion may destroy this request.
  const HttpCompletion completion = params_.GetCompletion();
  if (!completion) return;
  completion(params_.GetResponse());
}

}  // namespace zelvo::kor::internal
