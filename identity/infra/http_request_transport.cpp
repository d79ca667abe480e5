// The synchronous exchange of HttpRequest over the platform's HTTP session.

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/text_checks.h"
#include "identity/core/kor_lib_factory.h"
#include "identity/infra/http_request.h"
#include "identity/infra/logger.h"
#include "platform/http/http_session.h"
#include "platform/http/http_share.h"
#include "platform/http/url_parts.h"
#include "platform/proxy/proxy_settings.h"

namespace zelvo::kor::internal {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr char kTransportTag[] = "HTTPRequestMac";
constexpr char kDelegateTag[] = "HttpRequestDelegate";
// Counts followed redirects, not requests: an exchange makes at most 17 requests, the first one
// and 16 more.
constexpr int kMaxRedirects = 16;

Logger* LoggerFor(const char* tag) { return KorLibFactory::GetLogger(tag); }

const char* MethodName(uint32_t method) {
  switch (method) {
    case kHttpPost: return "POST";
    case kHttpGet: return "GET";
    case kHttpPut: return "PUT";
    case kHttpDelete: return "DELETE";
    default: return "UNKNOWN";
  }
}

// Cookies live for the process and pass from one exchange to the next; connections do not.
platform::HttpShare& CookieShare() {
  // A local static is built on first use, and C++ makes that safe when several workers arrive at
  // once.
  static platform::HttpShare share(/*shareCookies=*/true, /*shareConnections=*/false);
  return share;
}

// Folds only the ASCII letters and does not depend on the locale; bytes of multi-byte UTF-8
// characters pass unchanged.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool IsHeaderSafe(std::string_view text) {
  // The length of 3 is given explicitly because the set contains a NUL, at which a plain C string
  // would end.
  return text_checks::IsValidUTF8(text) &&
         text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// The request's header lines: a later pair replaces an earlier one of the same name, pairs that
// are not valid UTF-8 or would break the header block are left out, and Content-Length is the
// body's own (the session gives it for a body; an empty body says 0 itself).
std::vector<std::string> HeaderLines(const HttpHeaderList& headers, bool withBody,
                                     bool emptyBody) {
  // Holds the surviving pairs in the order of their first appearance; a later value takes over the
  // place of the earlier one.
  HttpHeaderList kept;
  for (const auto& [name, value] : headers) {
    if (name.empty() || !IsHeaderSafe(name) || !IsHeaderSafe(value) ||
        name.find(':') != std::string::npos || Lower(name) == "content-length") {
      continue;
    }
    // Named apart from the binding: clang 14 cannot capture a structured binding.
    const std::string& header = name;
    const auto same = std::find_if(kept.begin(), kept.end(),
                                   [&](const auto& pair) { return pair.first == header; });
    if (same != kept.end()) {
      same->second = value;
    } else {
      kept.emplace_back(name, value);
    }
  }
  std::vector<std::string> lines;
  for (const auto& [name, value] : kept) {
    // "Name:" alone would remove the header; "Name;" sends it with an empty value.
    lines.push_back(value.empty() ? name + ";" : name + ": " + value);
  }
  // A hop that dropped its body after a redirect goes out as a GET and must not declare a length.
  if (withBody && emptyBody) lines.push_back("Content-Length: 0");
  return lines;
}

// A request that carries a secret (credentials, a token, a client secret or a code) must not
// follow a redirect to another origin: a 307 or 308 would post it there again.
bool CarriesSecret(const HttpRequestParams& params) {
  for (const auto& [name, value] : params.GetHeaders()) {
    const std::string lower = Lower(name);
    if (lower == "authorization" || lower == "cookie") return true;
  }
  // "code" has to match the whole name, so "postcode" does not count, while the other words may
  // stand anywhere in it, as in "refresh_token" or "client_secret".
  auto secretName = [](const std::string& name) {
    const std::string lower = Lower(name);
    return lower == "code" || lower.find("token") != std::string::npos ||
           lower.find("secret") != std::string::npos ||
           lower.find("password") != std::string::npos;
  };
  for (const auto& [name, value] : params.GetQuery()) {
    if (secretName(name)) return true;
  }
  // Form bodies name their fields; any other body is judged by its headers alone.
  const std::string& body = params.GetBody();
  size_t start = 0;
  while (start < body.size()) {
    // For the last field find() returns npos, which min() turns into the body's size. With
    // "a=1&client_secret=s" the fields span 0 to 3 and 4 to 19; start then becomes 20 and the loop
    // ends.
    const size_t end = std::min(body.find('&', start), body.size());
    const std::string field = body.substr(start, end - start);
    // A field without "=" is taken whole as a name, because substr() up to npos returns the entire
    // field.
    if (secretName(field.substr(0, field.find('=')))) return true;
    start = end + 1;
  }
  return false;
}

bool SameOrigin(const std::string& a, const std::string& b) {
  const platform::UrlParts left = platform::SplitUrl(a);
  const platform::UrlParts right = platform::SplitUrl(b);
  auto port = [](const platform::UrlParts& parts) {
    if (!parts.port.empty()) return parts.port;
    return std::string(parts.scheme == "https" ? "443" : "80");
  };
  return left.scheme == right.scheme && left.host == right.host && port(left) == port(right);
}

// Text for the log only; callers get the status from StatusOfFailure().
const char* FailureText(platform::HttpFailure failure) {
  switch (failure) {
    case platform::HttpFailure::kNone: return "none";
    case platform::HttpFailure::kTimedOut: return "The request timed out.";
    case platform::HttpFailure::kCancelled: return "cancelled";
    case platform::HttpFailure::kBadRequest: return "unsupported URL";
    case platform::HttpFailure::kNameResolution: return "The host name could not be found.";
    case platform::HttpFailure::kNetwork: return "Could not connect to the server.";
    case platform::HttpFailure::kProtocol: return "The network connection was lost.";
    case platform::HttpFailure::kProxy: return "The proxy failed.";
    case platform::HttpFailure::kTls: return "A TLS error caused the secure connection to fail.";
    case platform::HttpFailure::kOther: return "unknown error";
  }
  return "unknown error";
}

// The transport failures as the URL-loading system would have reported them.
HttpRequestStatus StatusOfFailure(const platform::HttpOutcome& outcome) {
  // The proxy flag is checked first because a failure at the proxy may also appear as an ordinary
  // one, such as a time-out or a refused connection, and would then be blamed on the server.
  if (outcome.proxyFailed) return kHttpRequestProxyError;
  switch (outcome.failure) {
    case platform::HttpFailure::kTimedOut: return kHttpRequestTimedOut;
    case platform::HttpFailure::kBadRequest:
    case platform::HttpFailure::kNameResolution:
    case platform::HttpFailure::kNetwork: return kHttpRequestNetworkError;
    case platform::HttpFailure::kProtocol:
      // An answer that was cut short or a redirect loop counts as a network error; other protocol
      // failures fall under the general error, as do TLS failures and cancellation through the
      // default below.
      return outcome.truncated || outcome.redirectLoop ? kHttpRequestNetworkError
                                                       : kHttpRequestOtherError;
    case platform::HttpFailure::kProxy: return kHttpRequestProxyError;
    default: return kHttpRequestOtherError;
  }
}

// Only the codes that name a new address to request. Others of the 3xx range, such as 304, end the
// exchange as final answers.
bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One hop of an exchange: what is sent and where.
struct Hop {
  // The exchange rewrites these fields between hops, while the parameters of the request stay as
  // the caller set them.
  std::string url;
  std::string method;
  bool withBody = true;
};

// What came back from one hop.
struct HopResult {
  platform::HttpOutcome outcome;
  platform::HttpResponseHead head;
  std::string body;
  // These flags record endings that need their own treatment: the body sink refused a chunk, no
  // session could be created, or the request was abandoned before or during the hop.
  bool tooLarge = false;
  bool notBuilt = false;
  bool abandoned = false;
};

// Tells the request which session runs (null when it ended); false once it was abandoned.
using SessionTracker = std::function<bool(platform::HttpSession*)>;

// Performs a single request on a new session and follows no redirect itself. `left` is what
// remains of the time for the whole exchange, while the connection and stall limits come from the
// request's own time-out.
HopResult PerformHop(const HttpRequestParams& params, const Hop& hop, milliseconds left,
                     const std::vector<std::string>& headerLines, const SessionTracker& track) {
  HopResult result;
  std::unique_ptr<platform::HttpSession> session = platform::HttpSession::Create();
  if (!session) {
    result.notBuilt = true;
    return result;
  }
  const milliseconds t = params.GetTimeout();
  session->SetMethod(hop.method);
  session->SetUrl(hop.url);
  session->SetHeaderLines(headerLines);
  if (hop.withBody) session->SetBody(params.GetBody());
  session->SetTimeout(left);
  session->SetConnectTimeout(t);
  // The limit takes whole seconds, so the time is rounded up: 200 ms gives 1 s and 1500 ms gives 2
  // s. A truncating cast would turn 200 ms into 0.
  session->SetLowSpeedLimit(1, std::chrono::ceil<std::chrono::seconds>(t));
  session->SetAcceptEncoding("gzip");
  session->SetShare(&CookieShare());
  // The session must not follow redirects on its own, since the exchange has to check the origin,
  // the scheme and the count before each new hop.
  session->SetFollowRedirects(false);
  // Looked up for each hop, because a redirect can lead to a URL with another proxy or with none.
  const std::string proxy = platform::ReadProxySettings().ProxyFor(hop.url);
  session->SetProxy(proxy);
  if (!proxy.empty() && !params.GetProxyUser().empty()) {
    session->SetProxyCredentials({platform::HttpAuthScheme::kAny, params.GetProxyUser(),
                                  params.GetProxyPassword()});
  }
  const size_t cap = params.GetMaxResponseBytes();
  // The sink writes into the local result by reference, which holds because the session is
  // performed and destroyed within this function.
  session->SetBodySink([&result, cap](std::string_view chunk) {
    if (Logger* logger = LoggerFor(kDelegateTag)) {
      logger->Info("URLSessionDataTask didReceiveData %lu bytes",
                   static_cast<unsigned long>(chunk.size()));
    }
    // Compares the chunk with the room left instead of adding sizes, so nothing can overflow, and
    // min() keeps the subtraction from going below zero. With a cap of 1000 and 600 bytes held, a
    // chunk of 400 fits and one of 401 is refused.
    if (chunk.size() > cap - std::min(cap, result.body.size())) {
      result.tooLarge = true;
      return false;
    }
    result.body.append(chunk);
    return true;
  });
  // Registration comes right before Perform(), so an Abandon() from another thread either finds
  // the session and cancels it or has already set the flag that makes this return false.
  if (!track(session.get())) {
    result.abandoned = true;
    return result;
  }
  result.outcome = session->Perform();
  // The pointer has to be withdrawn before the session is destroyed on return; otherwise a later
  // Abandon() would cancel a session that no longer exists.
  track(nullptr);
  result.head = session->ResponseHead();
  result.abandoned = result.outcome.failure == platform::HttpFailure::kCancelled;
  return result;
}

}  // namespace

// Runs the exchange on the calling thread, which is the worker's for an asynchronous send. It
// checks the input, performs hops until an answer is final or a limit is reached, and then reduces
// the last hop to one record, which it stores in the parameters.
HttpRequestStatus HttpRequest::SendHttpRequestSyncInternal() {
  HttpRestResponseData record;

  std::string url = params_.GetUrl();
  std::string query;
  try {
    BuildQueryString(&params_.GetQuery(), query);
  } catch (const std::exception&) {
    if (Logger* logger = LoggerFor(kClassTag)) {
      logger->Error("", "Exception thrown in %s", "SendHttpRequestSyncInternal");
    }
    // Drops whatever was built before the exception, so the request goes out without a query
    // rather than with half of one.
    query.clear();
  }
  // The query may carry secrets, so the log names the endpoint only.
  if (Logger* logger = LoggerFor(kTransportTag)) {
    logger->Info("%s: Calling endpoint %s", "SendHttpRequestSyncInternal", url.c_str());
  }
  if (!query.empty()) url += "?" + query;

  if (!platform::IsWellFormedUrl(url) || !text_checks::IsValidUTF8(params_.GetBody())) {
    return kHttpRequestNotBuilt;
  }
  // A zero or negative time-out is raised to 1 ms, so that the deadline lies after the start.
  const milliseconds t = std::max(params_.GetTimeout(), milliseconds(1));
  // One deadline covers the redirects too: with a time-out of 30 s the hops share 60 s, and each
  // gets only what the earlier ones left.
  const Clock::time_point deadline = Clock::now() + 2 * t;
  // Decided once from the original request and kept for later hops, since the caller's headers are
  // sent again even where the body is dropped.
  const bool keepOrigin = CarriesSecret(params_);

  Hop hop{url, MethodName(params_.GetMethod()), true};
  HopResult result;
  bool refusedRedirect = false;
  for (int redirects = 0;; ++redirects) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    // The cast cuts off fractions, so less than one millisecond left already counts as expired.
    if (left <= milliseconds(0)) {
      // A fresh result discards the redirect answer of the previous hop, so the caller sees a
      // time-out without a response and not a time-out with code 302.
      result = HopResult{};
      result.outcome.failure = platform::HttpFailure::kTimedOut;
      break;
    }
    // The header lines are built anew for each hop because a redirect may have dropped the body
    // and with it the need for a length.
    result = PerformHop(params_, hop, left,
                        HeaderLines(params_.GetHeaders(), hop.withBody, params_.GetBody().empty()),
                        [this](platform::HttpSession* session) { return TrackSession(session); });
    if (result.notBuilt) return kHttpRequestNotBuilt;
    if (result.abandoned) break;
    const int status = result.head.status;
    if (result.outcome.failure != platform::HttpFailure::kNone || !IsRedirect(status)) break;
    const auto location =
        std::find_if(result.head.fields.begin(), result.head.fields.end(),
                     [](const auto& field) { return Lower(field.first) == "location"; });
    // A redirect without a Location, or with one that does not resolve, is taken as the final
    // answer; its code, such as 302, then maps to success.
    if (location == result.head.fields.end()) break;
    std::string next;
    if (!platform::ResolveUrlReference(hop.url, location->second, next)) break;
    const std::string scheme = platform::SplitUrl(next).scheme;
    // The counter is 0 at the first answer and reaches 16 at the 17th, whose redirect is refused.
    // The origin is compared with the current hop, which suffices because a request with a secret
    // has not left its first origin up to here.
    if (redirects >= kMaxRedirects || (scheme != "http" && scheme != "https") ||
        (keepOrigin && !SameOrigin(hop.url, next))) {
      refusedRedirect = true;
      break;
    }
    // A 303 asks for a GET; 301 and 302 turn a POST into a GET as browsers do.
    if (status == 303 || ((status == 301 || status == 302) && hop.method == "POST")) {
      if (hop.method != "HEAD") hop.method = "GET";
      // Stays false for the rest of the exchange, so a later 307 does not bring the body back.
      hop.withBody = false;
    }
    hop.url = next;
  }

  // The order of these branches matters. A refused redirect is a complete answer without a
  // transport failure and would otherwise pass as success, and an oversized body is tested before
  // the transport failure so that it gets its own message and status.
  if (result.abandoned) {
    record.status = kHttpRequestOtherError;
    if (Logger* logger = LoggerFor(kDelegateTag)) {
      logger->Error("", "URL Session became didCompleteWithError : %s", "cancelled");
    }
  } else if (refusedRedirect) {
    record.status = kHttpRequestNetworkError;
    if (Logger* logger = LoggerFor(kDelegateTag)) {
      logger->Error("", "URL Session became didCompleteWithError : %s",
                    "redirect refused: too many, another origin or scheme");
    }
  } else if (result.tooLarge) {
    record.status = kHttpRequestOtherError;
    if (Logger* logger = LoggerFor(kDelegateTag)) {
      logger->Error("", "URL Session became didCompleteWithError : %s",
                    "the response is larger than the request accepts");
    }
  } else if (result.outcome.failure != platform::HttpFailure::kNone) {
    record.status = StatusOfFailure(result.outcome);
    if (Logger* logger = LoggerFor(kDelegateTag)) {
      logger->Error("", "URL Session became didCompleteWithError : %s",
                    FailureText(result.outcome.failure));
    }
  } else if (result.head.status <= 0) {
    // An exchange that ended without any response is never a success.
    record.status = kHttpRequestOtherError;
  } else {
    record.status = kHttpRequestSuccess;
  }
  // The code and headers are kept for failed exchanges as well: an oversized answer with code 200
  // reports 200 next to the general error. Without a response the code stays kNoHttpResponse.
  if (result.head.status > 0) {
    record.httpCode = static_cast<uint16_t>(result.head.status);
    record.headers = result.head.fields;
    if (Logger* logger = LoggerFor(kDelegateTag)) {
      logger->Error("", "Received Response with status %ld", static_cast<long>(record.httpCode));
    }
  }
  if (result.body.empty()) {
    if (Logger* logger = LoggerFor(kDelegateTag)) logger->Error("", "Got empty response");
  } else {
    // Bytes received before a failure are handed over too, so a body is complete only when the
    // status says so.
    record.body = std::move(result.body);
  }
  // Only an exchange that succeeded as transport is refined by its code, for example 404 to
  // kHttpRequestNotFound. A failure keeps its status, and the 65535 of a missing response does not
  // reach the table, which would call it success.
  if (record.status == kHttpRequestSuccess) record.status = HttpStatusFromCode(record.httpCode);
  // Copied from the record, because the hop's own body has been moved from by now.
  if (params_.GetRawCopy()) record.rawBody = record.body;
  params_.SetResponse(record);
  return record.status;
}

}  // namespace zelvo::kor::internal
