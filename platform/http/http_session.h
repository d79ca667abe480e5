#ifndef PLATFORM_HTTP_HTTP_SESSION_H_
#define PLATFORM_HTTP_HTTP_SESSION_H_

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

class HttpShare;

// Why a transfer ended without a complete response. Callers map these onto their own codes.
enum class HttpFailure {
  kNone,
  kTimedOut,
  kCancelled,
  kBadRequest,      // the URL or an option was refused before anything was sent
  kNameResolution,  // host or proxy name could not be resolved
  kNetwork,         // connect, send or receive failed at the socket
  kProtocol,        // the peer's answer was not valid HTTP, or it closed without one
  kProxy,           // the proxy handshake failed
  kTls,             // handshake or certificate check failed
  kOther,
};

// The certificate check's verdict when a TLS failure came from it.
enum class TlsVerifyFailure { kNone, kUntrustedRoot, kMissingIssuer, kExpired, kOther };

enum class HttpAuthScheme { kNone, kBasic, kDigest, kNtlm, kNegotiate, kAny };

struct HttpCredentials {
  HttpAuthScheme scheme = HttpAuthScheme::kNone;
  std::string user;  // for NTLM in the form domain\user
  std::string password;
};

// Status line and fields of the last response head received. A proxy's refused tunnel
// (CONNECT) counts as a response.
struct HttpResponseHead {
  int status = 0;
  bool complete = false;  // the blank line that ends the head arrived
  std::vector<std::pair<std::string, std::string>> fields;  // in arrival order
};

struct HttpOutcome {
  HttpFailure failure = HttpFailure::kNone;
  TlsVerifyFailure tls = TlsVerifyFailure::kNone;
  int libraryCode = 0;  // the library's own error number, for logs
  bool truncated = false;     // kProtocol: the body ended early, or no response came at all
  bool redirectLoop = false;  // kProtocol: too many redirects
  bool proxyFailed = false;   // the proxy could not be resolved or reached, or failed the handshake
};

// One HTTP/1.1 client session over libcurl. The session keeps its options and applied
// credentials from one Perform to the next, so a caller can answer a challenge and send again.
// TLS peer and host verification are always on, against the system's authorities and the
// platform settings' extra CA bundle; redirects are followed only when asked.
// The proxy is always set explicitly, so proxy variables of the environment never apply
// behind the caller's back.
// Thread affinity: one thread configures and performs; Cancel may be called from any thread
// while the session is alive.
class HttpSession {
 public:
  using BodySink = std::function<bool(std::string_view chunk)>;  // false stops the transfer

  // Null when libcurl cannot make a handle.
  static std::unique_ptr<HttpSession> Create();
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  // GET and HEAD are plain; any other method is sent as it is. A body is sent only when set.
  void SetMethod(const std::string& method);
  void SetUrl(const std::string& url);
  // Complete "Name: value" lines, sent after the library's own lines and replacing those of
  // the same name. "Expect:" with an empty value is always added to avoid 100-continue waits.
  void SetHeaderLines(std::vector<std::string> lines);
  // The bytes must stay alive until Perform returns; they are not copied.
  void SetBody(std::string_view body);
  // Zero or negative means "at once": the smallest limit the library accepts.
  void SetTimeout(std::chrono::milliseconds timeout);
  void SetFollowRedirects(bool follow);
  // A proxy URL, or "" for a direct connection.
  void SetProxy(const std::string& proxyUrl);
  void SetProxyCredentials(const HttpCredentials& credentials);
  void SetServerCredentials(const HttpCredentials& credentials);
  void SetBodySink(BodySink sink);

  // What a stream sink does with a chunk: takes it whole, leaves it for later (the transfer
  // pauses until Continue), or stops the transfer.
  enum class StreamAnswer { kTaken, kPause, kStop };
  using StreamSink = std::function<StreamAnswer(std::string_view chunk)>;
  // Takes the place of the body sink for transfers driven step by step.
  void SetStreamSink(StreamSink sink);
  // Cookies, connections, name lookups and TLS sessions come from and go to the share.
  void SetShare(HttpShare* share);
  // How many connections the cache may hold once this session's transfer ends (the library's
  // default is four): with a share, a smaller cache closes the connections of other sessions
  // that would have been reused.
  void SetConnectionCacheSize(long connections);
  // The largest chunk handed to a sink at once (the library's receive buffer).
  void SetReceiveBufferSize(long bytes);
  void SetConnectTimeout(std::chrono::milliseconds timeout);
  // A transfer slower than `bytesPerSecond` for `period` (whole seconds, at least one) ends
  // as timed out.
  void SetLowSpeedLimit(long bytesPerSecond, std::chrono::seconds period);
  // The content codings offered in "Accept-Encoding" ("gzip"); the body sinks get the decoded
  // bytes. "" offers none.
  void SetAcceptEncoding(const std::string& codings);

  // A transfer driven step by step on the caller's thread, without an overall time limit:
  // Begin, then Step until it reports the end, waiting for the socket in between. Ending the
  // stream (or destroying the session) abandons an unfinished transfer.
  bool BeginStream();
  struct StepResult {
    bool finished = false;
    HttpOutcome outcome;
  };
  StepResult StepStream();
  // True when the socket has something for the transfer within `wait` (or Cancel woke it).
  bool WaitStream(std::chrono::milliseconds wait);
  // Lets a paused transfer go on; the held chunk may reach the sink at once.
  void ContinueStream();
  void EndStream();
  // The library's system error number of the last failure, 0 when none.
  int LastOsError() const;

  // Runs one transfer to its end, time-out or cancellation.
  HttpOutcome Perform();
  // The head of the last response (or refused tunnel) of the last Perform.
  const HttpResponseHead& ResponseHead() const { return head_; }
  // Ends the running transfer, and every later one, with kCancelled.
  void Cancel();

 private:
  struct Handles;
  explicit HttpSession(std::unique_ptr<Handles> handles);

  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  void ApplyHeaderLines();
  HttpOutcome Finish(int curlCode);

  void PrepareMethod();

  std::unique_ptr<Handles> handles_;
  std::vector<std::string> headerLines_;
  BodySink bodySink_;
  StreamSink streamSink_;
  bool streaming_ = false;
  HttpResponseHead head_;
  std::atomic<bool> cancelled_{false};
};

}  // namespace platform

#endif  // PLATFORM_HTTP_HTTP_SESSION_H_
