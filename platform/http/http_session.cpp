/*
 * Runs HTTP transfers through libcurl, with one easy handle driven by the session's own multi
 * handle. Setters prepare the handles; then Perform runs a transfer to its end, or the caller
 * drives one with BeginStream, StepStream, WaitStream and EndStream. While libcurl works it calls
 * OnHeader and OnBody, which fill head_ and feed the sinks. Both ways translate libcurl's result
 * in Finish. Cancel sets a flag that nothing here takes back, so a cancelled session starts no
 * further transfer.
 */
#include "platform/http/http_session.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include "platform/http/http_share.h"
#include "platform/settings/platform_settings.h"

namespace platform {
namespace {

// OpenSSL's certificate verification results (x509_vfy.h), as libcurl reports them.
constexpr long kX509CertHasExpired = 10;
constexpr long kX509UnableToGetIssuerCert = 2;
constexpr long kX509DepthZeroSelfSigned = 18;
constexpr long kX509SelfSignedInChain = 19;
constexpr long kX509UnableToGetIssuerLocally = 20;
constexpr long kX509UnableToVerifyLeafSignature = 21;
// Enough for any service's moves; a loop ends here instead of at the time-out.
constexpr long kMaxRedirects = 10;

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The result is a view into `text` and lives no longer than it.
std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

long CurlAuthBit(HttpAuthScheme scheme) {
  switch (scheme) {
    case HttpAuthScheme::kBasic: return CURLAUTH_BASIC;
    case HttpAuthScheme::kDigest: return CURLAUTH_DIGEST;
    case HttpAuthScheme::kNtlm: return CURLAUTH_NTLM;
    case HttpAuthScheme::kNegotiate: return CURLAUTH_NEGOTIATE;
    case HttpAuthScheme::kAny: return CURLAUTH_ANY;
    case HttpAuthScheme::kNone: break;
  }
  // For kNone the credential setters clear user and password, and Basic merely restores libcurl's
  // default.
  return CURLAUTH_BASIC;
}

// Gives the broad class of a libcurl error; Finish corrects it where the code alone misleads. A
// transfer stopped by one of the callbacks ends as a write error and so falls under kOther.
HttpFailure FailureFor(CURLcode code) {
  switch (code) {
    case CURLE_OK: return HttpFailure::kNone;
    case CURLE_OPERATION_TIMEDOUT: return HttpFailure::kTimedOut;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_NOT_BUILT_IN:
    case CURLE_BAD_FUNCTION_ARGUMENT: return HttpFailure::kBadRequest;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST: return HttpFailure::kNameResolution;
    case CURLE_COULDNT_CONNECT:
    case CURLE_INTERFACE_FAILED:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR: return HttpFailure::kNetwork;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_PARTIAL_FILE:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_GOT_NOTHING:
    case CURLE_BAD_CONTENT_ENCODING: return HttpFailure::kProtocol;
    case CURLE_PROXY: return HttpFailure::kProxy;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT: return HttpFailure::kTls;
    default: return HttpFailure::kOther;
  }
}

TlsVerifyFailure TlsVerdict(long verifyResult) {
  switch (verifyResult) {
    // Zero is OpenSSL's "no error": the TLS failure was not reported by the check of the
    // certificate chain.
    case 0: return TlsVerifyFailure::kNone;
    case kX509DepthZeroSelfSigned:
    case kX509SelfSignedInChain: return TlsVerifyFailure::kUntrustedRoot;
    case kX509UnableToGetIssuerCert:
    case kX509UnableToGetIssuerLocally:
    case kX509UnableToVerifyLeafSignature: return TlsVerifyFailure::kMissingIssuer;
    case kX509CertHasExpired: return TlsVerifyFailure::kExpired;
    default: return TlsVerifyFailure::kOther;
  }
}

}  // namespace

// libcurl's global state must be set up once, before the first handle on any thread.
void EnsureHttpLibraryInitialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Members are destroyed in reverse order, the multi handle before the easy one. ~HttpSession calls
// EndStream first, so by then the easy handle is no longer attached.
struct HttpSession::Handles {
  std::unique_ptr<CURL, EasyDeleter> easy;
  std::unique_ptr<CURLM, MultiDeleter> multi;
  std::unique_ptr<curl_slist, ListDeleter> headers;
  std::string method = "GET";
  // Only a view: the caller's bytes must stay in place until the transfer has ended.
  std::string_view body;
  // In milliseconds, and practically too short for any transfer, so Perform needs a SetTimeout
  // first. Zero would mean no limit to libcurl.
  long timeoutMs = 1;
  // Lets Finish tell whether a failed connection was the one to the proxy.
  bool proxySet = false;
};

std::unique_ptr<HttpSession> HttpSession::Create() {
  EnsureHttpLibraryInitialised();
  auto handles = std::make_unique<Handles>();
  handles->easy.reset(curl_easy_init());
  handles->multi.reset(curl_multi_init());
  if (!handles->easy || !handles->multi) return nullptr;
  CURL* easy = handles->easy.get();
  // Keeps libcurl from using signals for its time-outs, which does not work in a program with
  // several threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // Neither the URL nor a redirect can lead to another scheme, such as file.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 demands that the certificate matches the host name.
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  // An empty string means no proxy at all; with null libcurl would take one from environment
  // variables such as http_proxy.
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  // The extra bundle takes the place of the default file; the system's certificate folder
  // stays in use beside it.
  const std::string extraCa = GetPlatformSettings().extraCaBundle;
  if (!extraCa.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, extraCa.c_str());
  auto session = std::unique_ptr<HttpSession>(new HttpSession(std::move(handles)));
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpSession::OnHeader);
  // libcurl keeps this raw pointer, so the session must stay at its address. Moving the unique_ptr
  // does not move the object.
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, session.get());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpSession::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, session.get());
  // Needed even without any lines of the caller, as it also installs the "Expect:" entry.
  session->ApplyHeaderLines();
  return session;
}

HttpSession::HttpSession(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}

HttpSession::~HttpSession() {
  // Detaches the easy handle before the handles are destroyed.
  EndStream();
}

void HttpSession::SetMethod(const std::string& method) { handles_->method = method; }

void HttpSession::SetUrl(const std::string& url) {
  curl_easy_setopt(handles_->easy.get(), CURLOPT_URL, url.c_str());
}

void HttpSession::SetHeaderLines(std::vector<std::string> lines) {
  headerLines_ = std::move(lines);
  ApplyHeaderLines();
}

void HttpSession::ApplyHeaderLines() {
  // A header name without a value removes the header. Otherwise libcurl may announce a larger body
  // with "Expect: 100-continue" and hold it back while it waits for an answer.
  std::unique_ptr<curl_slist, ListDeleter> list(curl_slist_append(nullptr, "Expect:"));
  for (const std::string& line : headerLines_) {
    // Appending to a list keeps its head; null means the line could not be added.
    if (!list || curl_slist_append(list.get(), line.c_str()) == nullptr) break;
  }
  // libcurl stores the pointer, not a copy. The new list must be set before the next line frees
  // the old one.
  curl_easy_setopt(handles_->easy.get(), CURLOPT_HTTPHEADER, list.get());
  handles_->headers = std::move(list);
}

void HttpSession::SetBody(std::string_view body) { handles_->body = body; }

void HttpSession::SetTimeout(std::chrono::milliseconds timeout) {
  // 0 and negative values become 1 ms, because libcurl reads 0 as no time-out.
  handles_->timeoutMs =
      static_cast<long>(std::max<std::chrono::milliseconds::rep>(1, timeout.count()));
}

void HttpSession::SetFollowRedirects(bool follow) {
  curl_easy_setopt(handles_->easy.get(), CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
}

void HttpSession::SetProxy(const std::string& proxyUrl) {
  curl_easy_setopt(handles_->easy.get(), CURLOPT_PROXY, proxyUrl.c_str());
  handles_->proxySet = !proxyUrl.empty();
}

void HttpSession::SetProxyCredentials(const HttpCredentials& credentials) {
  CURL* easy = handles_->easy.get();
  const bool none = credentials.scheme == HttpAuthScheme::kNone;
  // Null clears what an earlier call has set, so credentials do not linger on the reused handle.
  curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, none ? nullptr : credentials.user.c_str());
  curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, none ? nullptr : credentials.password.c_str());
  curl_easy_setopt(easy, CURLOPT_PROXYAUTH, CurlAuthBit(credentials.scheme));
}

void HttpSession::SetServerCredentials(const HttpCredentials& credentials) {
  CURL* easy = handles_->easy.get();
  const bool none = credentials.scheme == HttpAuthScheme::kNone;
  curl_easy_setopt(easy, CURLOPT_USERNAME, none ? nullptr : credentials.user.c_str());
  curl_easy_setopt(easy, CURLOPT_PASSWORD, none ? nullptr : credentials.password.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CurlAuthBit(credentials.scheme));
}

void HttpSession::SetBodySink(BodySink sink) { bodySink_ = std::move(sink); }

void HttpSession::SetStreamSink(StreamSink sink) { streamSink_ = std::move(sink); }

void HttpSession::SetShare(HttpShare* share) {
  CURL* easy = handles_->easy.get();
  // Null detaches the handle from an earlier share. libcurl uses the share in place, so it must
  // outlive its use by this session.
  curl_easy_setopt(easy, CURLOPT_SHARE, share == nullptr ? nullptr : share->Handle());
  // An empty cookie file turns the cookie engine on without reading any file.
  if (share != nullptr && share->SharesCookies()) curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
}

void HttpSession::SetConnectionCacheSize(long connections) {
  // The multi handle holds the open connections. They outlast a single transfer, and the next one
  // to the same host can reuse them.
  curl_multi_setopt(handles_->multi.get(), CURLMOPT_MAXCONNECTS, connections);
}

void HttpSession::SetReceiveBufferSize(long bytes) {
  curl_easy_setopt(handles_->easy.get(), CURLOPT_BUFFERSIZE, bytes);
}

void HttpSession::SetConnectTimeout(std::chrono::milliseconds timeout) {
  // At least 1 ms, because 0 would select libcurl's own default connect time-out.
  curl_easy_setopt(handles_->easy.get(), CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::max<std::chrono::milliseconds::rep>(1, timeout.count())));
}

void HttpSession::SetLowSpeedLimit(long bytesPerSecond, std::chrono::seconds period) {
  CURL* easy = handles_->easy.get();
  // A transfer that stays below this rate for the whole period is ended with the time-out code,
  // which becomes kTimedOut. The period is at least one second, as 0 would switch the check off.
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, bytesPerSecond);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                   static_cast<long>(std::max<std::chrono::seconds::rep>(1, period.count())));
}

void HttpSession::SetAcceptEncoding(const std::string& codings) {
  // Null turns decoding off. An empty string would instead offer every coding libcurl was built
  // with.
  curl_easy_setopt(handles_->easy.get(), CURLOPT_ACCEPT_ENCODING,
                   codings.empty() ? nullptr : codings.c_str());
}

bool HttpSession::BeginStream() {
  head_ = HttpResponseHead{};
  if (cancelled_ || streaming_) return false;
  PrepareMethod();
  // A stream has no limit on its total time. It is set on each start because Perform leaves its
  // own limit on the same handle.
  curl_easy_setopt(handles_->easy.get(), CURLOPT_TIMEOUT_MS, 0L);
  if (curl_multi_add_handle(handles_->multi.get(), handles_->easy.get()) != CURLM_OK) return false;
  streaming_ = true;
  return true;
}

// Does the work that is possible now, without waiting for the network, and reports whether the
// transfer has ended. The sinks are called from within it. libcurl hands out the final message
// once, so the caller must stop at the first finished step and call EndStream; until then
// streaming_ stays set and BeginStream refuses a new stream.
HttpSession::StepResult HttpSession::StepStream() {
  StepResult step;
  if (!streaming_) {
    step.finished = true;
    step.outcome.failure = HttpFailure::kOther;
    return step;
  }
  if (cancelled_) {
    step.finished = true;
    step.outcome.failure = HttpFailure::kCancelled;
    return step;
  }
  int running = 0;
  if (curl_multi_perform(handles_->multi.get(), &running) != CURLM_OK) {
    step.finished = true;
    step.outcome.failure = HttpFailure::kOther;
    return step;
  }
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(handles_->multi.get(), &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == handles_->easy.get()) {
      step.finished = true;
      step.outcome = Finish(message->data.result);
    }
  }
  return step;
}

// Blocks until a socket is active or the time has passed. False is not the end of the stream: only
// StepStream can tell that, and it should also run after a quiet wait, since libcurl handles its
// timers there.
bool HttpSession::WaitStream(std::chrono::milliseconds wait) {
  int ready = 0;
  if (curl_multi_poll(handles_->multi.get(), nullptr, 0, static_cast<int>(wait.count()), &ready) !=
      CURLM_OK) {
    return false;
  }
  return ready > 0;
}

void HttpSession::ContinueStream() {
  // libcurl may deliver the held-back data during this very call, so the stream sink can run
  // before it returns.
  if (streaming_) curl_easy_pause(handles_->easy.get(), CURLPAUSE_CONT);
}

void HttpSession::EndStream() {
  // Makes repeated calls harmless, including the one from the destructor.
  if (!streaming_) return;
  curl_multi_remove_handle(handles_->multi.get(), handles_->easy.get());
  streaming_ = false;
}

int HttpSession::LastOsError() const {
  long error = 0;
  curl_easy_getinfo(handles_->easy.get(), CURLINFO_OS_ERRNO, &error);
  return static_cast<int>(error);
}

void HttpSession::Cancel() {
  // The flag is set before the wake-up, so the woken loop sees it. curl_multi_wakeup may be called
  // from another thread, and if no poll is waiting, the next one returns at once.
  cancelled_ = true;
  curl_multi_wakeup(handles_->multi.get());
}

// Chooses the libcurl mode by method and body, while CUSTOMREQUEST changes only the word sent. A
// PUT with a body is thus a POST transfer named PUT, and a DELETE without one is a GET transfer
// named DELETE. Null restores the mode's own word, which also lets libcurl turn a POST into a GET
// on redirects that ask for it.
void HttpSession::PrepareMethod() {
  CURL* easy = handles_->easy.get();
  const std::string& method = handles_->method;
  // HTTPGET resets whatever body or HEAD mode an earlier transfer of this handle used.
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  if (method == "HEAD") {
    // A HEAD request sent as a mere custom word would leave libcurl waiting for a body that never
    // comes.
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
  } else if (!handles_->body.empty()) {
    // The bytes are not copied. The size is passed along because the view need not end in a NUL
    // and may contain some.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, handles_->body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(handles_->body.size()));
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method == "POST" ? nullptr : method.c_str());
  } else {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method == "GET" ? nullptr : method.c_str());
  }
}

// Blocks until the transfer ends, fails or is cancelled. Each turn lets libcurl work, drains its
// messages and then waits for activity.
HttpOutcome HttpSession::Perform() {
  head_ = HttpResponseHead{};
  if (cancelled_) return HttpOutcome{HttpFailure::kCancelled};
  CURL* easy = handles_->easy.get();
  CURLM* multi = handles_->multi.get();
  PrepareMethod();
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, handles_->timeoutMs);

  // Also fails while a stream is open, as an easy handle can be attached only once.
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) return HttpOutcome{HttpFailure::kOther};
  CURLcode result = CURLE_OK;
  bool done = false;
  while (!done) {
    if (cancelled_) break;
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      // Stands for a failure of the multi handle itself; FailureFor turns it into kOther.
      result = CURLE_FAILED_INIT;
      break;
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
        result = message->data.result;
        done = true;
      }
    }
    // Waits at most a second per turn; network activity, libcurl's timers or Cancel end the wait
    // sooner.
    if (!done && curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
  }
  // Reached by every way out of the loop, so that the next transfer can attach the handle again.
  curl_multi_remove_handle(multi, easy);
  // A transfer that finished before the cancellation was noticed keeps its real result.
  if (!done && cancelled_) return HttpOutcome{HttpFailure::kCancelled};
  return Finish(result);
}

HttpOutcome HttpSession::Finish(int curlCode) {
  const auto code = static_cast<CURLcode>(curlCode);
  HttpOutcome outcome;
  outcome.libraryCode = curlCode;
  if (code == CURLE_OK) return outcome;
  // A proxy that refuses the tunnel has answered: its status is the response.
  long connectCode = 0;
  curl_easy_getinfo(handles_->easy.get(), CURLINFO_HTTP_CONNECTCODE, &connectCode);
  // If the proxy answers CONNECT with 407, both numbers are 407 and the caller gets that head
  // without a failure. After a 200 the tunnel stood, so the error came later and is reported.
  if (connectCode >= 300 && head_.status == connectCode) return outcome;
  outcome.failure = FailureFor(code);
  // Both codes are also kProtocol; the flag singles out replies that were cut short or never
  // began.
  outcome.truncated = code == CURLE_PARTIAL_FILE || code == CURLE_GOT_NOTHING;
  outcome.redirectLoop = code == CURLE_TOO_MANY_REDIRECTS;
  // Behind a proxy the only connection made is the one to the proxy.
  outcome.proxyFailed = code == CURLE_PROXY || code == CURLE_COULDNT_RESOLVE_PROXY ||
                        (handles_->proxySet && code == CURLE_COULDNT_CONNECT);
  // The library says "unsupported protocol" also for an answer whose status line is not
  // HTTP; once the request went out, that is the peer's broken reply, not our request.
  long requestSize = 0;
  curl_easy_getinfo(handles_->easy.get(), CURLINFO_REQUEST_SIZE, &requestSize);
  if (code == CURLE_UNSUPPORTED_PROTOCOL && requestSize > 0) {
    outcome.failure = HttpFailure::kProtocol;
  }
  if (outcome.failure == HttpFailure::kTls) {
    long verifyResult = 0;
    curl_easy_getinfo(handles_->easy.get(), CURLINFO_SSL_VERIFYRESULT, &verifyResult);
    outcome.tls = TlsVerdict(verifyResult);
  }
  return outcome;
}

// Receives one header line per call, without a closing NUL. Any return value other than the length
// makes libcurl abort the transfer, and exceptions are caught because they must not pass through C
// code.
size_t HttpSession::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto* session = static_cast<HttpSession*>(self);
  const size_t length = size * count;
  try {
    std::string_view line(data, length);
    HttpResponseHead& head = session->head_;
    if (line.starts_with("HTTP/")) {
      // Interim answers, redirects and a proxy's CONNECT reply each bring a status line of their
      // own. Starting afresh leaves the head of the last one.
      head = HttpResponseHead{};
      // The library has checked the line: the status is the first three digits after blanks.
      const size_t digits = line.find_first_not_of(' ', line.find(' '));
      if (digits != std::string_view::npos) {
        // In "HTTP/1.1 404 Not Found" the blank is at 8 and the digits start at 9, giving 4, 40,
        // 404. Without digits the status stays 0.
        int status = 0;
        for (size_t i = digits; i < line.size() && i < digits + 3; ++i) {
          if (line[i] < '0' || line[i] > '9') break;
          status = status * 10 + (line[i] - '0');
        }
        head.status = status;
      }
    } else if (Trim(line).empty()) {
      head.complete = true;
    } else if ((line.front() == ' ' || line.front() == '\t') && !head.fields.empty()) {
      // A line starting with a blank continues the field before it: "X-A: one" followed by "  two"
      // becomes "one two".
      head.fields.back().second += ' ';
      head.fields.back().second += Trim(line);
    } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
      // Splits at the first colon only, so a value such as "10:30" stays whole. Repeated names
      // remain separate entries in the order received.
      head.fields.emplace_back(std::string(Trim(line.substr(0, colon))),
                               std::string(Trim(line.substr(colon + 1))));
    }
  } catch (...) {
    return 0;
  }
  return length;
}

size_t HttpSession::OnBody(char* data, size_t size, size_t count, void* self) {
  auto* session = static_cast<HttpSession*>(self);
  const size_t length = size * count;
  // A stream sink takes precedence; the body sink is then not called.
  if (session->streamSink_) {
    try {
      switch (session->streamSink_(std::string_view(data, length))) {
        case StreamAnswer::kTaken: return length;
        // Pausing means nothing was taken: libcurl delivers the same bytes again after
        // ContinueStream, so a sink that answers kPause must not have used them.
        case StreamAnswer::kPause: return CURL_WRITEFUNC_PAUSE;
        case StreamAnswer::kStop: return 0;
      }
    } catch (...) {
    }
    return 0;
  }
  // Without a sink the body is read and dropped, and the transfer still succeeds.
  if (!session->bodySink_) return length;
  try {
    return session->bodySink_(std::string_view(data, length)) ? length : 0;
  } catch (...) {
    return 0;
  }
}

}  // namespace platform
