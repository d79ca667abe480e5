/*
 * Fetches a file's size and its bytes over HTTP for one download, either as byte ranges or as a
 * whole file. After initialize, a HEAD request fills the response headers; a GET is then opened by
 * initHttpDownload or initWholeFileDownload and pulled through repeated calls of
 * downloadRemainingData. Each of those steps the session, which hands its chunks to OnChunk; the
 * first chunk triggers the check of the answer's head, and bytes that don't fit the caller's
 * buffer wait in spill_. Failures end up in lastError_, sorted into error types that the retry
 * logic understands. One thread sends and reads, while another may call closeConnection;
 * sessionMutex_ guards the handover of session_ between them.
 */
#include "download/engine/http_communicator.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include "download/engine/engine_log.h"
#include "download/engine/engine_os_error.h"
#include "download/engine/retry_policy.h"
#include "foundation/text/text_checks.h"
#include "platform/http/http_share.h"

namespace DLEHTTPCommunicator {
namespace {

using dle::EngineLog;
using dle::TransferError;

// Drained in one read step at most; the library's receive buffer is at least as large.
constexpr long kReceiveBufferSize = 256 * 1024;
// Above the most connections one download may use, with room for a second download's.
constexpr long kConnectionCacheSize = 64;

// One connection cache and cookie store for every communicator of the process.
platform::HttpShare& SharedState() {
  // Built on the first call; C++ makes that construction happen once even if two threads arrive
  // together.
  static platform::HttpShare share(true);
  return share;
}

// HTTP header names are case-insensitive, so lookups and merges go through here. The casts to
// unsigned char matter: std::tolower is undefined for negative values, which a plain char can hold
// for bytes above 127.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Removes every percent escape, then escapes what a URL may not carry as it is.
std::string ReescapeUrl(const std::string& url) {
  // Unescaping first keeps an escaped URL from being escaped twice: "a%20b" becomes "a b" and then
  // "a%20b" again, not "a%2520b".
  std::string plain;
  for (size_t i = 0; i < url.size(); ++i) {
    // Both digits must lie inside the string, so a trailing "%4" is copied as it is. Its percent
    // sign is not in kAllowed and comes out as "%25" in the second pass.
    if (url[i] == '%' && i + 2 < url.size() && text_checks::HexDigitValue(url[i + 1]) >= 0 &&
        text_checks::HexDigitValue(url[i + 2]) >= 0) {
      plain += static_cast<char>(text_checks::HexDigitValue(url[i + 1]) * 16 + text_checks::HexDigitValue(url[i + 2]));
      i += 2;
    } else {
      plain += url[i];
    }
  }
  static constexpr std::string_view kAllowed =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~:/?#[]@!$&'()*+,;=";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  // The unsigned type keeps c >> 4 within 0 to 15 for bytes above 127; byte 0xC3 gives "%C3",
  // where a negative char would index outside kHex.
  for (unsigned char c : plain) {
    if (kAllowed.find(static_cast<char>(c)) != std::string_view::npos) {
      escaped += static_cast<char>(c);
    } else {
      escaped += '%';
      escaped += kHex[c >> 4];
      escaped += kHex[c & 15];
    }
  }
  return escaped;
}

// "Name: value" lines; a later header replaces an earlier one of the same name in its place.
std::vector<std::string> HeaderLines(const std::vector<std::pair<std::string, std::string>>& all) {
  // A vector and not a map, so the lines keep the order in which the names first appeared. The
  // first spelling of a name stays too; only its value is replaced.
  std::vector<std::pair<std::string, std::string>> merged;
  for (const auto& [name, value] : all) {
    bool replaced = false;
    for (auto& existing : merged) {
      if (EqualsIgnoringCase(existing.first, name)) {
        existing.second = value;
        replaced = true;
      }
    }
    if (!replaced) merged.emplace_back(name, value);
  }
  std::vector<std::string> lines;
  for (const auto& [name, value] : merged) lines.push_back(name + ": " + value);
  return lines;
}

// Nineteen digits are the limit because the largest such number, 9999999999999999999, still fits
// in 64 bits, while twenty digits may not. On false the value is unusable: it is untouched for
// empty or overlong text, but "12x" leaves 12 behind.
bool ParseUnsigned(std::string_view text, uint64_t& value) {
  if (text.empty() || text.size() > 19) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

}  // namespace

HttpCommunicator::HttpCommunicator(const dle::EngineTimings& timings) : timings_(timings) {}

HttpCommunicator::~HttpCommunicator() {
  ReleaseStream();
}

bool HttpCommunicator::initialize(dle::ProxyHolder* proxyHolder,
                                  dle::DleWorkingPreferences* preferences) {
  // A repeated call keeps the first proxy holder, preferences and owner thread and ignores the new
  // arguments. Only closeConnection clears the flag and lets a later call take effect.
  if (initialised_) return true;
  proxyHolder_ = proxyHolder;
  preferences_ = preferences;
  // closeConnection compares its caller with this thread to decide whether it may release the
  // stream itself.
  owner_ = std::this_thread::get_id();
  ReleaseStream();
  // Makes a closed communicator usable again; while this flag is set, requests and reads give up.
  cancelled_ = false;
  requestOpen_ = false;
  reading_ = false;
  initialised_ = true;
  return true;
}

std::string HttpCommunicator::buildUrl(const std::string& host, const std::string& path,
                                       bool includePort) const {
  const bool https = preferences_->isHttps == 1;
  std::string url = https ? "https://" : "http://";
  url += host.empty() ? preferences_->host : host;
  const uint64_t port = preferences_->port;
  if (includePort && !((port == 80 && !https) || (port == 443 && https))) {
    url += ":" + std::to_string(port);
  }
  url += "/" + (path.empty() ? preferences_->path : path);
  // The whole URL passes through the escaping, which works because the scheme's and port's ":" and
  // "/" are in kAllowed.
  return preferences_->urlIsEncoded ? url : ReescapeUrl(url);
}

std::string HttpCommunicator::getRequestUrl() const {
  return buildUrl(preferences_->host, preferences_->path, true);
}

// Splits at the first backslash: "CORP\alice" gives the domain "CORP" and the user "alice".
// Without a backslash the whole name is the user, and the empty domain makes ApplyCredentials
// accept any scheme.
void HttpCommunicator::SplitProxyUser(const std::string& name, std::string& domain,
                                      std::string& user) {
  const size_t slash = name.find('\\');
  if (slash == std::string::npos) {
    domain.clear();
    user = name;
    return;
  }
  domain = name.substr(0, slash);
  user = name.substr(slash + 1);
}

// Reads only the leading digits, so "120" gives 120, while an empty value or the header's date
// form, such as "Wed, ...", gives 0.
uint64_t HttpCommunicator::RetryAfterSeconds(std::string_view value) {
  size_t at = 0;
  while (at < value.size() && (value[at] == ' ' || value[at] == '\t')) ++at;
  uint64_t seconds = 0;
  for (; at < value.size() && value[at] >= '0' && value[at] <= '9'; ++at) {
    // Stops before the multiplication can overflow. The largest result is 10 * 1000000000 + 9,
    // which is still far beyond any wait worth making and is then judged by the limit in setError.
    if (seconds > 1'000'000'000) return seconds;
    seconds = seconds * 10 + static_cast<uint64_t>(value[at] - '0');
  }
  return seconds;
}

void HttpCommunicator::ApplyCredentials(platform::HttpSession& session) {
  // An empty user name means no credentials are set, whatever the password holds; the same goes
  // for the server below.
  if (!preferences_->proxyUserName.empty()) {
    std::string domain;
    std::string user;
    SplitProxyUser(preferences_->proxyUserName, domain, user);
    platform::HttpCredentials credentials;
    // A domain is only understood by NTLM, which takes it as "domain\user".
    credentials.scheme = domain.empty() ? platform::HttpAuthScheme::kAny
                                        : platform::HttpAuthScheme::kNtlm;
    credentials.user = domain.empty() ? user : domain + "\\" + user;
    credentials.password = preferences_->proxyPassword;
    session.SetProxyCredentials(credentials);
  }
  if (!preferences_->serverUserName.empty()) {
    session.SetServerCredentials({platform::HttpAuthScheme::kAny, preferences_->serverUserName,
                                  preferences_->serverPassword});
  }
}

std::vector<std::string> HttpCommunicator::PreferenceHeaderLines() const {
  std::vector<std::pair<std::string, std::string>> headers;
  // Goes in first so that an entry of the same name in requestHeaderList replaces its value in
  // HeaderLines instead of adding a second line.
  headers.emplace_back("User-Agent", preferences_->userAgentText);
  if (preferences_->requestHeaderList) {
    for (const dle::HTTPHeader& header : *preferences_->requestHeaderList) {
      headers.emplace_back(header.headerName, header.headerValue);
    }
  }
  return HeaderLines(headers);
}

// Common setup for HEAD and GET. Returns null if no session could be created, which both callers
// report as ERROR_HTTP_FATAL. Timeouts for the whole request are left to the caller, since only
// HEAD sets one.
std::unique_ptr<platform::HttpSession> HttpCommunicator::NewSession(
    const std::string& method, const std::string& url, std::vector<std::string> extraHeaders) {
  std::unique_ptr<platform::HttpSession> session = platform::HttpSession::Create();
  if (!session) return nullptr;
  session->SetMethod(method);
  session->SetUrl(url);
  std::vector<std::string> lines = PreferenceHeaderLines();
  // The range goes first; the preference headers follow it.
  extraHeaders.insert(extraHeaders.end(), lines.begin(), lines.end());
  session->SetHeaderLines(std::move(extraHeaders));
  session->SetShare(&SharedState());
  // Every connection of every download may wait idle between two segments.
  session->SetConnectionCacheSize(kConnectionCacheSize);
  session->SetFollowRedirects(true);
  session->SetReceiveBufferSize(kReceiveBufferSize);
  session->SetConnectTimeout(timings_.connectTimeout);
  // The proxy is looked up for this URL, so it may differ between two requests. Without a holder
  // or manager the session keeps its own default.
  if (proxyHolder_ != nullptr && proxyHolder_->manager) {
    session->SetProxy(proxyHolder_->manager->gProxyDict()->ProxyFor(url));
  }
  ApplyCredentials(*session);
  return session;
}

// Drops the session and what was left of its answer. requestOpen_ is not touched: whoever wants to
// open a new request afterwards must clear it as well, or initHttpDownload takes the old request
// for open and sends nothing.
void HttpCommunicator::ReleaseStream() {
  std::unique_ptr<platform::HttpSession> old;
  {
    // The pointer is taken out under the lock but destroyed after it, so closeConnection on
    // another thread finds either a live session to cancel or null, and never waits for the
    // destruction.
    std::lock_guard<std::mutex> guard(sessionMutex_);
    old = std::move(session_);
  }
  old.reset();
  // Leftover bytes belong to the old answer; kept, they would be handed out in front of the next
  // one.
  spill_.clear();
  spillOffset_ = 0;
  paused_ = false;
  finished_ = false;
}

void HttpCommunicator::setError(int32_t type, int64_t code, const std::string& message) {
  // Starts from a blank error so that a retryAfterSeconds from an earlier failure cannot survive
  // into this one.
  lastError_ = TransferError{};
  lastError_.type = type;
  lastError_.code = code;
  lastError_.message = message;
  if (type == dle::ERROR_HTTP_RETRY_AFTER) {
    std::string value;
    for (const auto& [name, headerValue] : responseHeaders_) {
      // The last field of that name wins. responseHeaders_ must already hold the answer being
      // judged, which is why the callers store the headers before they look at the status.
      if (EqualsIgnoringCase(name, "Retry-After")) value = headerValue;
    }
    lastError_.retryAfterSeconds = RetryAfterSeconds(value);
    // A wait above the limit ends the download instead: with a limit of 60, "Retry-After: 120"
    // becomes fatal, while retryAfterSeconds keeps the 120. A missing or unreadable header counts
    // as 0 and stays retryable.
    if (lastError_.retryAfterSeconds > preferences_->retryAfterLimit) {
      EngineLog(30,
                "Value in Retry-After Header (%d) is greater than the Maximum Retryable value (%d). "
                "Treating it as a Fatal error.",
                static_cast<int>(lastError_.retryAfterSeconds),
                static_cast<int>(preferences_->retryAfterLimit));
      lastError_.type = dle::ERROR_HTTP_FATAL;
    }
  }
}

// Returns 0 for a status that is no error. With a single stream, 408, 429, 503 and 504 may wait
// for Retry-After; with several streams 408 is a timeout, 503 and 504 are intermittent, and 429 is
// fatal. noRetry makes all four fatal but leaves 401, 404 and 407 as they are.
int32_t HttpCommunicator::StatusErrorType(int status, bool singleStream, bool noRetry) {
  if (status == 100 || (status >= 200 && status <= 206) || status == 304) return 0;
  switch (status) {
    case 401: return dle::ERROR_HTTP_AUTHENTICATION;
    case 404: return dle::ERROR_HTTP_NOT_FOUND;
    case 407: return dle::ERROR_HTTP_PROXY_AUTHENTICATION;
    case 408:
      if (noRetry) return dle::ERROR_HTTP_FATAL;
      return singleStream ? dle::ERROR_HTTP_RETRY_AFTER : dle::ERROR_HTTP_TIMEOUT;
    case 429:
      return singleStream && !noRetry ? dle::ERROR_HTTP_RETRY_AFTER : dle::ERROR_HTTP_FATAL;
    case 503:
    case 504:
      if (noRetry) return dle::ERROR_HTTP_FATAL;
      return singleStream ? dle::ERROR_HTTP_RETRY_AFTER : dle::ERROR_HTTP_INTERMITTENT;
    default: return dle::ERROR_HTTP_FATAL;
  }
}

// True means the status is an error and lastError_ has been set, so callers that report success
// negate the result. The list of statuses below only decides whether an extra line is logged.
bool HttpCommunicator::handleHttpStatusCode(int status) {
  const int32_t type = StatusErrorType(status, preferences_->singleStreamActive,
                                       preferences_->noRetryActive);
  if (type == 0) return false;
  const bool listed = status == 401 || status == 404 || status == 407 || status == 408 ||
                      status == 429 || status == 503 || status == 504;
  if (!listed) EngineLog(50, "Http error has occured - %d", status);
  EngineLog(50, "The error has come and the http error code is - %d", status);
  setError(type, status, "");
  return true;
}

void HttpCommunicator::handleErrorDomainHttpError(int code) {
  switch (code) {
    case -1: setError(dle::ERROR_HTTP_PARSE_FAILURE, code, "Could not parse the request/response."); break;
    case -2: setError(dle::ERROR_HTTP_REDIRECTION_LOOP, code, "A loop was detected during redirection."); break;
    case -3: setError(dle::ERROR_HTTP_NOT_FOUND, code, "Could not retreive url for request/response."); break;
    case -4:
      EngineLog(30, "Http connection dropped (-4 ISSUE encountered)");
      setError(dle::ERROR_HTTP_CONNECTION_ERR, code, "Connection Dropped");
      // Holds the calling thread before the error is reported, which spaces out reconnects. During
      // a read, reading_ is still set here, so closeConnection polls through this pause as well.
      std::this_thread::sleep_for(timings_.connectionDroppedPause);
      return;
    case -1000:
      setError(dle::ERROR_HTTP_AUTHENTICATION, code,
               "The type of authentication to be applied to a request is not supported.");
      break;
    default: setError(dle::ERROR_HTTP_UNKNOWN, code, "An unknown error has occured."); break;
  }
  EngineLog(50, "Http error has occured - %ld", static_cast<long>(code));
}

void HttpCommunicator::handleErrorDomainPosixError(int engineErrno) {
  // The numbers arriving here are mostly the engine's own codes, not this platform's errno values,
  // so 54 is turned into the local ECONNRESET before its text is looked up.
  const std::string message = std::strerror(engineErrno == 54 ? ECONNRESET : engineErrno);
  // 52 and 61 count as a broken connection and 60 as a timeout; any other number, including a raw
  // errno that handleFailure could not map, is reported as an unreachable server.
  if (engineErrno == 52 || engineErrno == 61) {
    EngineLog(50, "handleErrorDomainPosixError error has occured - %ld ERROR_HTTP_CONNECTION_ERR",
              static_cast<long>(engineErrno));
    setError(dle::ERROR_HTTP_CONNECTION_ERR, engineErrno, message);
  } else if (engineErrno == 60) {
    EngineLog(50, "handleErrorDomainPosixError error has occured - %ld HTTP Request Timeout",
              static_cast<long>(engineErrno));
    setError(dle::ERROR_HTTP_TIMEOUT, 60, message);
  } else {
    EngineLog(50,
              "handleErrorDomainPosixError error has occured - %ld ERROR_HTTP_SERVER_UNREACHABLE",
              static_cast<long>(engineErrno));
    setError(dle::ERROR_HTTP_SERVER_UNREACHABLE, engineErrno, message);
  }
}

void HttpCommunicator::handleErrorDomainNetDBError(int code) {
  EngineLog(50, "NetDBError error has occured - %ld", static_cast<long>(code));
  if (code == 8) {
    setError(dle::ERROR_HTTP_SERVER_UNREACHABLE, code, "Network unavailable.");
  } else {
    setError(dle::ERROR_HTTP_FATAL, code, "An unknown error has occured.");
  }
}

// The library's failure kinds stand in for the stream error domains: name lookups for NetDB,
// socket failures for POSIX, broken answers for the HTTP domain, TLS and the rest for the
// domains that end a download.
void HttpCommunicator::handleFailure(const platform::HttpOutcome& outcome, int osError) {
  using platform::HttpFailure;
  switch (outcome.failure) {
    // Leaves lastError_ as it was, so a cancelled request does not show up as a new error.
    case HttpFailure::kNone:
    case HttpFailure::kCancelled:
      return;
    case HttpFailure::kTimedOut:
      handleErrorDomainPosixError(dle::ToCode(dle::EngineOsError::kTimedOut));
      return;
    case HttpFailure::kNameResolution:
      handleErrorDomainNetDBError(dle::ToCode(dle::EngineOsError::kNameLookup));
      return;
    case HttpFailure::kNetwork:
      // A network failure without a socket error is treated as a dropped connection, including the
      // pause that goes with it.
      if (osError == 0) {
        handleErrorDomainHttpError(-4);
      } else {
        // kOtherFileError means the errno has no engine code of its own; the raw number is passed
        // on then, so that it still reaches the log and the error.
        const dle::EngineOsError mapped = dle::EngineOsErrorFromErrno(osError);
        handleErrorDomainPosixError(mapped == dle::EngineOsError::kOtherFileError
                                        ? osError
                                        : dle::ToCode(mapped));
      }
      return;
    case HttpFailure::kProtocol:
      // Truncation is tested first because a cut-off answer counts as a dropped connection, not as
      // a malformed one.
      handleErrorDomainHttpError(outcome.truncated ? -4 : outcome.redirectLoop ? -2 : -1);
      return;
    case HttpFailure::kBadRequest:
      handleErrorDomainHttpError(-3);
      return;
    case HttpFailure::kTls:
      EngineLog(50, "CFReadStreamGetError returned kCFStreamErrorDomainSSL (%d, %ld)\n", 3,
                static_cast<long>(outcome.libraryCode));
      setError(dle::ERROR_HTTP_FATAL, outcome.libraryCode, "The secure connection failed.");
      return;
    case HttpFailure::kProxy:
      EngineLog(50, "CFReadStreamGetError returned kCFStreamErrorDomainSOCKS (%d, %ld)\n", 7,
                static_cast<long>(outcome.libraryCode));
      setError(dle::ERROR_HTTP_FATAL, outcome.libraryCode, "The proxy connection failed.");
      return;
    case HttpFailure::kOther:
      EngineLog(50, "CFReadStreamGetError returned (%d, %ld)\n", 0,
                static_cast<long>(outcome.libraryCode));
      setError(dle::ERROR_HTTP_FATAL, outcome.libraryCode, std::strerror(errno));
      return;
  }
}

// True only if headers came with a status that is no error. A caller that merely needs the
// headers, whatever the status, looks at haveResponseHeaders_ instead.
bool HttpCommunicator::SendHead(const std::string& url) {
  ReleaseStream();
  std::unique_ptr<platform::HttpSession> session = NewSession("HEAD", url, {});
  if (!session) {
    setError(dle::ERROR_HTTP_FATAL, 0, "failed to create the request");
    return false;
  }
  session->SetTimeout(timings_.headTimeout);
  // Ownership moves to session_ so that closeConnection can reach it, while Perform blocks on this
  // pointer without holding sessionMutex_. Holding the lock there would keep Cancel out until the
  // request was over.
  platform::HttpSession* raw = session.get();
  {
    std::lock_guard<std::mutex> guard(sessionMutex_);
    // closeConnection sets cancelled_ before it takes this lock. So either the flag is seen here,
    // or the session is already in place when Cancel is called; no request slips between the two.
    if (cancelled_) return false;
    session_ = std::move(session);
  }
  const platform::HttpOutcome outcome = raw->Perform();
  const platform::HttpResponseHead& head = raw->ResponseHead();
  haveResponseHeaders_ = head.status != 0;
  responseHeaders_ = head.fields;
  statusCode_ = head.status;
  // If a head did arrive, its status is judged below even though the transfer failed, as it says
  // more than the transport error.
  if (outcome.failure != platform::HttpFailure::kNone && !haveResponseHeaders_) {
    handleFailure(outcome, raw->LastOsError());
    return false;
  }
  if (!haveResponseHeaders_) {
    EngineLog(40, "parseHeadersAndSaveCookies : No headers found!");
    handleErrorDomainHttpError(-1);
    return false;
  }
  return !handleHttpStatusCode(statusCode_);
}

// Sends HEAD to headPath if there is one, else to the download's own path. A size of 0 together
// with true means the server gave no readable Content-Length.
bool HttpCommunicator::getRemoteFileSize(uint64_t& size) {
  if (!initialised_) {
    setError(dle::ERROR_HTTP_NOT_INITIALIZED, 0, "");
    return false;
  }
  std::string url = getRequestUrl();
  if (!preferences_->headPath.empty()) {
    url = buildUrl(preferences_->host, preferences_->headPath, true);
    EngineLog(30, "setting head call url as %s", url.c_str());
  }
  if (!SendHead(url)) return false;
  std::string length;
  getResponseHeaderValue("Content-Length", length);
  if (!ParseUnsigned(length, size)) size = 0;
  return true;
}

bool HttpCommunicator::createAndSendRequest(const std::string& path) {
  if (!initialised_) {
    setError(dle::ERROR_HTTP_NOT_INITIALIZED, 0, "");
    return false;
  }
  // The result is ignored on purpose of the return value below: a 404 still gives true because
  // headers arrived, with ERROR_HTTP_NOT_FOUND left in lastError_.
  SendHead(buildUrl(preferences_->host, path, true));
  return haveResponseHeaders_;
}

// True says only that there are headers, not that this one is among them; a missing field gives
// true and an empty value, which is what callers test. Of repeated fields the last one wins.
bool HttpCommunicator::getResponseHeaderValue(const std::string& name, std::string& value) {
  value.clear();
  if (!haveResponseHeaders_) {
    EngineLog(50, "Response Header found Empty in Dictionary");
    return false;
  }
  for (const auto& [fieldName, fieldValue] : responseHeaders_) {
    if (EqualsIgnoringCase(fieldName, name)) value = fieldValue;
  }
  return true;
}

bool HttpCommunicator::OpenStream(const std::string& url, std::vector<std::string> extraHeaders,
                                  bool ranged, uint64_t start, uint64_t end) {
  ReleaseStream();
  std::unique_ptr<platform::HttpSession> session =
      NewSession("GET", url, std::move(extraHeaders));
  if (!session) {
    setError(dle::ERROR_HTTP_FATAL, 0, "failed to create the request");
    return false;
  }
  // The sink holds this pointer, so the session must not outlive the communicator; the
  // destructor's ReleaseStream sees to that.
  session->SetStreamSink([this](std::string_view chunk) { return OnChunk(chunk); });
  // All of this is reset before the stream begins, so that the first chunk is checked against this
  // request and not the previous one.
  ranged_ = ranged;
  expectedStart_ = start;
  expectedEnd_ = end;
  streamBytes_ = 0;
  responseChecked_ = false;
  responseFailed_ = false;
  haveResponseHeaders_ = false;
  responseHeaders_.clear();
  statusCode_ = 0;
  if (!session->BeginStream()) {
    setError(dle::ERROR_HTTP_FATAL, 0, "failed to open the request stream");
    return false;
  }
  std::lock_guard<std::mutex> guard(sessionMutex_);
  // Same pairing with closeConnection as in SendHead. On this return the local session is
  // destroyed and requestOpen_ stays unset.
  if (cancelled_) return false;
  session_ = std::move(session);
  requestOpen_ = true;
  rangeStart_ = ranged ? start : 0;
  return true;
}

// Both ends are inclusive: 0 and 1023 ask for 1024 bytes.
bool HttpCommunicator::initHttpDownload(uint64_t start, uint64_t end) {
  if (!initialised_) {
    setError(dle::ERROR_HTTP_NOT_INITIALIZED, 0, "");
    return false;
  }
  // An open request is reused and the new start and end are ignored. The earlier one must have
  // been read to its end, or requestOpen_ cleared, before another range is asked for.
  if (requestOpen_) return true;
  std::vector<std::string> headers{"Range: bytes=" + std::to_string(start) + "-" +
                                   std::to_string(end)};
  const std::string validator = preferences_->remoteVersion.validator();
  // With If-Range a server whose file has changed sends the whole new file with 200 instead of a
  // range, which OfTheKnownVersion can then recognise. The probe goes without it, just as
  // CheckResponse skips its version check.
  if (!probing_ && !validator.empty()) headers.push_back("If-Range: " + validator);
  return OpenStream(getRequestUrl(), std::move(headers), true, start, end);
}

bool HttpCommunicator::initWholeFileDownload() {
  if (!initialised_) {
    setError(dle::ERROR_HTTP_NOT_INITIALIZED, 0, "");
    return false;
  }
  if (requestOpen_) return true;
  // Not ranged, so neither the range checks nor the byte count apply; the end of the answer is the
  // end of the file.
  const bool opened = OpenStream(getRequestUrl(), {}, false, 0, 0);
  EngineLog(10, "Stream status %d", opened ? 1 : 7);
  return opened;
}

// A ranged answer must be the range asked for: 206 with exactly that Content-Range, or 200
// for a request that covers a whole file from its first byte, in either case with the range's
// length and without an encoding nobody asked for. Anything else would put other bytes at this
// segment's place.
bool HttpCommunicator::CheckResponse() {
  // Set before any check so that the head is judged once per request, whatever the outcome.
  responseChecked_ = true;
  const platform::HttpResponseHead& head = session_->ResponseHead();
  responseHeaders_ = head.fields;
  haveResponseHeaders_ = head.status != 0;
  statusCode_ = head.status;
  if (!haveResponseHeaders_) return true;
  if (handleHttpStatusCode(statusCode_)) {
    responseFailed_ = true;
    return false;
  }
  if (!ranged_ || probing_) return true;
  // Comes before the range check: a changed file often fails that one too, and would then be
  // reported as a connection error instead of ERROR_FILE_CHANGED_ON_SERVER.
  if (!OfTheKnownVersion()) {
    EngineLog(50, "The answer to bytes %llu-%llu comes from another version of the file",
              static_cast<unsigned long long>(expectedStart_),
              static_cast<unsigned long long>(expectedEnd_));
    setError(dle::ERROR_FILE_CHANGED_ON_SERVER, statusCode_, "The file has changed on the server.");
    responseFailed_ = true;
    return false;
  }
  std::string contentRange;
  std::string contentLength;
  std::string contentEncoding;
  getResponseHeaderValue("Content-Range", contentRange);
  getResponseHeaderValue("Content-Length", contentLength);
  getResponseHeaderValue("Content-Encoding", contentEncoding);
  const uint64_t expectedLength = expectedEnd_ - expectedStart_ + 1;
  bool matches = false;
  if (statusCode_ == 206) {
    // The closing slash belongs to the comparison; without it, "bytes 0-10" would also match an
    // answer of "bytes 0-100/5000". The total after it is left to OfTheKnownVersion.
    const std::string expected =
        "bytes " + std::to_string(expectedStart_) + "-" + std::to_string(expectedEnd_) + "/";
    matches = contentRange.compare(0, expected.size(), expected) == 0;
  } else if (statusCode_ == 200 && expectedStart_ == 0) {
    // A 200 must state its length, which is compared with the range's below. Only a segment that
    // spans the whole file passes. A 206 may omit it, as the byte count at the end of the stream
    // catches a short one.
    matches = !contentLength.empty();
  }
  uint64_t length = 0;
  if (matches && !contentLength.empty()) {
    matches = ParseUnsigned(contentLength, length) && length == expectedLength;
  }
  if (matches && !contentEncoding.empty() && !EqualsIgnoringCase(contentEncoding, "identity")) {
    matches = false;
  }
  if (!matches) {
    EngineLog(50,
              "The server answered bytes %llu-%llu with status %d, range \"%s\", length \"%s\" "
              "and encoding \"%s\"",
              static_cast<unsigned long long>(expectedStart_),
              static_cast<unsigned long long>(expectedEnd_), statusCode_, contentRange.c_str(),
              contentLength.c_str(), contentEncoding.c_str());
    setError(dle::ERROR_HTTP_CONNECTION_ERR, statusCode_,
             "The server did not send the byte range that was asked for.");
    responseFailed_ = true;
    return false;
  }
  return true;
}

// The answer must name the version the first answer named, and have its size. A 200 to a
// request with If-Range is how a server says the version has gone, but it may also come from
// a server or proxy that ignores ranges: only the version it names tells the two apart.
bool HttpCommunicator::OfTheKnownVersion() {
  if (statusCode_ != 200 && statusCode_ != 206) return true;
  const dle::RemoteVersion& known = preferences_->remoteVersion;
  std::string value;
  getResponseHeaderValue("ETag", value);
  // Only two different values prove another version. If either side lacks the tag, the next
  // criterion decides; Last-Modified is treated alike.
  if (!known.entityTag.empty() && !value.empty() && value != known.entityTag) return false;
  getResponseHeaderValue("Last-Modified", value);
  if (!known.lastModified.empty() && !value.empty() && value != known.lastModified) return false;
  uint64_t total = 0;
  if (statusCode_ == 206) {
    getResponseHeaderValue("Content-Range", value);
    const size_t slash = value.rfind('/');
    // "bytes 0-1023/5000" gives a total of 5000. An unknown total, written as "*", does not parse
    // and is not held against the answer.
    if (slash == std::string::npos || !ParseUnsigned(value.substr(slash + 1), total)) return true;
  } else {
    getResponseHeaderValue("Content-Length", value);
    if (!ParseUnsigned(value, total)) return true;
  }
  // A known size of 0 means there is nothing to compare with.
  return known.size == 0 || total == known.size;
}

// Called by the session for each chunk while the stream is stepped. Writes into the buffer of the
// current downloadRemainingData call.
platform::HttpSession::StreamAnswer HttpCommunicator::OnChunk(std::string_view chunk) {
  using Answer = platform::HttpSession::StreamAnswer;
  // The head is judged before the first byte is copied, so the body of an error page never reaches
  // the caller's buffer.
  if (!responseChecked_ && !CheckResponse()) return Answer::kStop;
  // Judged before the chunk waits for room: a full segment buffer must not hide what is too much.
  if (ranged_ && !probing_ && streamBytes_ + chunk.size() > expectedEnd_ - expectedStart_ + 1) {
    setError(dle::ERROR_HTTP_CONNECTION_ERR, statusCode_,
             "The server sent more bytes than the range holds.");
    responseFailed_ = true;
    return Answer::kStop;
  }
  if (targetRoom_ == targetFilled_) {
    // Nothing is counted or copied here, because the session keeps the chunk until ContinueStream.
    // A caller with maxBytes of 0 gets here with any data at all.
    paused_ = true;
    return Answer::kPause;
  }
  // Counts what was received, including the part that goes to spill_, not what the caller has been
  // given.
  streamBytes_ += chunk.size();
  const uint64_t room = targetRoom_ - targetFilled_;
  const uint64_t taken = std::min<uint64_t>(room, chunk.size());
  std::memcpy(target_ + targetFilled_, chunk.data(), taken);
  targetFilled_ += taken;
  // With room for 100 bytes, a chunk of 256 leaves 156 here. Overwriting is fine: the stream is
  // stepped only while spill_ is empty, and a further chunk in the same step finds the buffer full
  // and pauses.
  if (taken < chunk.size()) spill_.assign(chunk.substr(taken));
  return Answer::kTaken;
}

// HTTP_MORE_DATA_AVAILABLE means call again, even with bytes at 0; HTTP_READ_COMPLETE comes with
// the last bytes, possibly none. On HTTP_READ_ERROR bytes is 0, and lastError_ is set unless the
// read was cancelled or there is no session.
int HttpCommunicator::downloadRemainingData(uint8_t* buffer, uint64_t& bytes, uint64_t maxBytes) {
  bytes = 0;
  if (cancelled_ || !session_) return HTTP_READ_ERROR;
  if (!initialised_) {
    setError(dle::ERROR_HTTP_NOT_INITIALIZED, 0, "");
    return HTTP_NOT_INITIALIZED;
  }
  // Tells closeConnection that the session is in use. The guard clears it on every return path; a
  // flag left set would make closing wait until its polls run out.
  reading_ = true;
  struct ReadingGuard {
    std::atomic<bool>& flag;
    ~ReadingGuard() { flag = false; }
  } guard{reading_};

  target_ = buffer;
  targetRoom_ = maxBytes;
  targetFilled_ = 0;
  // First what an earlier step could not take.
  if (spillOffset_ < spill_.size()) {
    // A spill of 156 bytes and a buffer of 100 give 100 now and 56 with the next call. The stream
    // is not stepped until the spill is used up, which keeps the bytes in order.
    const uint64_t taken = std::min<uint64_t>(maxBytes, spill_.size() - spillOffset_);
    std::memcpy(buffer, spill_.data() + spillOffset_, taken);
    spillOffset_ += taken;
    targetFilled_ = taken;
    if (spillOffset_ == spill_.size()) {
      spill_.clear();
      spillOffset_ = 0;
    }
  }
  platform::HttpOutcome outcome;
  int slices = 0;
  // A caller with no room left still steps the stream: only its end may come now.
  while (!finished_ && spill_.empty() && (targetFilled_ < targetRoom_ || targetRoom_ == 0)) {
    if (cancelled_) return HTTP_READ_ERROR;
    if (paused_) {
      // Cleared before the stream goes on, so that a pause OnChunk sets from then on is not lost.
      paused_ = false;
      session_->ContinueStream();
    }
    const platform::HttpSession::StepResult step = session_->StepStream();
    if (step.finished) {
      finished_ = true;
      outcome = step.outcome;
      break;
    }
    if (paused_) break;
    if (targetFilled_ > 0) {
      // Drain what is already there without waiting for more.
      if (!session_->WaitStream(std::chrono::milliseconds(0))) break;
      continue;
    }
    // Only waits with an empty buffer are counted. With readSlices of 3 there are three waits,
    // then the call returns with 0 bytes so that the caller regains control of a silent
    // connection.
    if (slices++ >= timings_.readSlices) break;
    session_->WaitStream(timings_.readSlice);
  }
  // A caller without room expects the end of the stream, so a chunk that had to pause means the
  // answer is too long. For whole files, which have no range to compare with, this is the check
  // for that.
  if (!responseFailed_ && !finished_ && paused_ && targetRoom_ == 0) {
    setError(dle::ERROR_HTTP_CONNECTION_ERR, statusCode_,
             "The response goes on after everything that was asked for.");
    responseFailed_ = true;
  }
  if (cancelled_ || outcome.failure == platform::HttpFailure::kCancelled) return HTTP_READ_ERROR;
  // Comes before the outcome is looked at: OnChunk stopped the stream itself and has already set
  // the precise error, which handleFailure would overwrite.
  if (responseFailed_) return HTTP_READ_ERROR;
  if (finished_ && outcome.failure != platform::HttpFailure::kNone) {
    EngineLog(30, "downloadRemainingData: StreamError %d, bytesRead %llu, myErr.error %d",
              static_cast<int>(outcome.failure), static_cast<unsigned long long>(targetFilled_),
              outcome.libraryCode);
    handleFailure(outcome, session_->LastOsError());
    return HTTP_READ_ERROR;
  }
  // An answer without a body never reaches OnChunk, so its head is still unchecked here; an empty
  // 404 is caught this way.
  if (finished_ && !responseChecked_ && !CheckResponse()) return HTTP_READ_ERROR;
  bytes = targetFilled_;
  // The stream may end while bytes still wait in spill_. finished_ stays set, so later calls only
  // drain them and report completion with the last ones.
  if (!finished_ || !spill_.empty()) return HTTP_MORE_DATA_AVAILABLE;
  // A ranged answer that ends before the range does is a broken connection, not a segment.
  if (ranged_ && !probing_ && streamBytes_ != expectedEnd_ - expectedStart_ + 1) {
    // Bytes may already lie in the buffer, but the caller is told of none, so the tail of a broken
    // segment is not used.
    bytes = 0;
    handleErrorDomainHttpError(-4);
    return HTTP_READ_ERROR;
  }
  {
    std::lock_guard<std::mutex> lock(sessionMutex_);
    // Under the lock because another thread may be cancelling this session at the same moment.
    session_->EndStream();
  }
  requestOpen_ = false;
  return HTTP_READ_COMPLETE;
}

// Finds out whether ranges work by asking for the file's last two bytes, since Accept-Ranges is
// only logged. False means the caller should use a single stream. createAndSendRequest counts any
// answer with headers as sent.
bool HttpCommunicator::checkByteRangeAcceptanceByServer(uint64_t fileSize, bool sendHeadAgain) {
  if (sendHeadAgain || !session_) {
    EngineLog(10, "Inside checkByteRangeAcceptanceByServer. Again making HEAD call");
    if (!createAndSendRequest(preferences_->headPath.empty() ? preferences_->path
                                                             : preferences_->headPath)) {
      EngineLog(50, "Inside checkByteRangeAcceptanceByServer. Unable to send HEAD request again.");
      return false;
    }
  }
  std::string acceptRanges;
  getResponseHeaderValue("Accept-Ranges", acceptRanges);
  EngineLog(10,
            "Header Field for Accept-Ranges is %s But skipping it as it can be wrong if the "
            "Firewall/Proxy is there in network",
            acceptRanges.c_str());
  // Two bytes can't be asked for here, and fileSize - 2 would wrap around to a huge offset.
  if (fileSize <= 1) {
    EngineLog(10,
              "Inside checkByteRangeAcceptanceByServer. File size is 1byte. Assuming byte range is "
              "supported");
    return true;
  }
  const auto start = timings_.now();
  dle::RetryPolicy policy(timings_);
  // The probe judges the answer's status and length itself.
  struct ProbingGuard {
    bool& flag;
    ~ProbingGuard() { flag = false; }
  };
  // Must be set before initHttpDownload, which leaves out If-Range because of it. The guard resets
  // it on every return; left set, it would switch off the range checks for real segments.
  probing_ = true;
  ProbingGuard probing{probing_};
  const char* fallback =
      "Inside checkByteRangeAcceptanceByServer. Two byte call failed to succeed. Falling back to "
      "single stream.";
  for (int attempt = 0;; ++attempt) {
    // Each attempt needs both: the stream released and requestOpen_ cleared, or initHttpDownload
    // would return true without sending anything.
    ReleaseStream();
    requestOpen_ = false;
    // For a file of 1000 bytes this asks for "bytes=998-999".
    const bool opened = initHttpDownload(fileSize - 2, fileSize - 1);
    EngineLog(10, "Inside checkByteRangeAcceptanceByServer. initHttpDownload API return status: %d",
              opened ? 1 : 0);
    uint8_t byte = 0;
    uint64_t got = 0;
    // One byte of room is enough: its arrival shows that the body has started, and the status and
    // headers decide the rest. The second byte lands in spill_ and is dropped by ReleaseStream.
    int result = opened ? downloadRemainingData(&byte, got, 1) : HTTP_READ_ERROR;
    const auto firstRead = timings_.now();
    while (result == HTTP_MORE_DATA_AVAILABLE && got == 0) {
      EngineLog(10,
                "Inside checkByteRangeAcceptanceByServer. Getting HTTP_MORE_DATA_AVAILABLE from "
                "http read stream. Waiting for data");
      std::this_thread::sleep_for(timings_.probeReadPause);
      // Measured from this attempt's first read, apart from probeTimeLimit, which covers all
      // attempts together.
      if (timings_.now() - firstRead > timings_.probeStallLimit) {
        EngineLog(50,
                  "Inside checkByteRangeAcceptanceByServer. Two byte call timed-out. Breaking from "
                  "the loop.");
        EngineLog(30, "%s", fallback);
        ReleaseStream();
        requestOpen_ = false;
        return false;
      }
      result = downloadRemainingData(&byte, got, 1);
    }
    if (result == HTTP_READ_ERROR || result == HTTP_NOT_INITIALIZED) {
      EngineLog(30, "Inside checkByteRangeAcceptanceByServer. Error: %d", result);
      // The same policy that sorts download errors decides here, so a fatal answer such as 404 is
      // not tried again unless the policy says so.
      if (policy.http_backoff_error(lastError_) != dle::VERDICT_RETRY) {
        EngineLog(30, "Unknown error occurred in 2byte call. Breaking from loop");
        EngineLog(30, "TInside checkByteRangeAcceptanceByServer. Error in two-byte call. Falling "
                      "back to single stream.");
        ReleaseStream();
        requestOpen_ = false;
        return false;
      }
      EngineLog(40,
                "Byte-Range Call: some intermittent error while fetching remote file size. "
                "Retrying now. Error code is %d and error type is %d",
                static_cast<int>(lastError_.code), lastError_.type);
      std::this_thread::sleep_for(timings_.probeRetryPause);
      // Counts attempts from 0, so a maximum of 3 allows the attempts 0, 1 and 2. Whichever limit
      // is reached first ends the probe.
      if (attempt + 1 >= timings_.probeMaxAttempts ||
          timings_.now() - start > timings_.probeTimeLimit) {
        EngineLog(40,
                  "Byte-Range Call: Retry Count: %d reached for byte and total time taken in "
                  "seconds is %d",
                  attempt + 1,
                  static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(
                                       timings_.now() - start)
                                       .count()));
        EngineLog(30, "%s", fallback);
        return false;
      }
      continue;
    }
    // The range was checked when the answer came: only a 206 of exactly these two bytes passes.
    std::string length;
    getResponseHeaderValue("Content-Length", length);
    // A server that ignores ranges answers 200 with the full length and fails here, as does a 206
    // that leaves out Content-Length.
    const bool accepted = statusCode_ == 206 && length == "2";
    if (!accepted) {
      EngineLog(40,
                "Status Code: %d and Content-Length: %s does not match the criteria of byte range "
                "acceptance by server",
                statusCode_, length.c_str());
    }
    ReleaseStream();
    requestOpen_ = false;
    return accepted;
  }
}

// Success does not clear the error, so it means something only right after a call that failed.
dle::TransferError HttpCommunicator::getLastError() {
  return lastError_;
}

void HttpCommunicator::closeConnection() {
  std::lock_guard<dle::EngineMutex> guard(lock_);
  // Only the first close cancels and waits; a later one goes straight to the release below.
  // initialize must be called before the communicator can be used again.
  if (!cancelled_) {
    initialised_ = false;
    requestOpen_ = false;
    // Set before sessionMutex_ is taken. SendHead and OpenStream test it under that lock before
    // they publish a session, so none can appear after the Cancel below.
    cancelled_ = true;
    {
      std::lock_guard<std::mutex> lock(sessionMutex_);
      if (session_) session_->Cancel();
    }
    // Waits for downloadRemainingData to leave, at most closeWaitPolls times closeWaitPoll.
    for (int poll = 0; reading_; ++poll) {
      if (poll >= timings_.closeWaitPolls) {
        EngineLog(10, "Someone is waiting on streams and still blocked. Fatal Condition");
        // Leaves the session in place, because the reader may still be using it.
        return;
      }
      std::this_thread::sleep_for(timings_.closeWaitPoll);
    }
  }
  // The stream belongs to the thread that reads it; another thread only cancels it, and the
  // reader releases it with its next request.
  if (std::this_thread::get_id() == owner_ && !reading_) ReleaseStream();
}

}  // namespace DLEHTTPCommunicator
