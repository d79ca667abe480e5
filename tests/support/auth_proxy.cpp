/*
 * Runs an HTTP proxy on threads of its own. The acceptor gives each connection a thread in
 * Serve(), which reads heads and answers 407 until one carries the right credentials, then passes
 * the connection to Tunnel() or Forward(); both end in Relay(). Bytes read past a head stay in the
 * buffer and go along with it. The waits for input also watch `stop_`, which is how the destructor
 * ends them. The public class only passes calls on to Impl.
 */
#include "tests/support/auth_proxy.h"

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/loopback_socket.h"
#include "tests/support/proxy_request.h"

namespace testing_support {
namespace {

// Checked before each read, so an unfinished head can grow to this plus one chunk, 81920 bytes,
// before it is given up.
constexpr size_t kMaxHeadBytes = 64 * 1024;
constexpr size_t kChunkBytes = 16 * 1024;

// Packs three bytes into 24 bits and reads them back as four 6-bit indexes, with "=" for each
// missing byte. "Hi" is 0x486900 as a chunk, giving 18, 6 and 36, so "SGk=".
std::string Base64(std::string_view in) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < in.size(); i += 3) {
    // The cast to uint8_t keeps a byte above 127 from being sign-extended over the other bits.
    uint32_t chunk = static_cast<uint8_t>(in[i]) << 16;
    if (i + 1 < in.size()) chunk |= static_cast<uint8_t>(in[i + 1]) << 8;
    if (i + 2 < in.size()) chunk |= static_cast<uint8_t>(in[i + 2]);
    out += kAlphabet[(chunk >> 18) & 63];
    out += kAlphabet[(chunk >> 12) & 63];
    out += i + 1 < in.size() ? kAlphabet[(chunk >> 6) & 63] : '=';
    out += i + 2 < in.size() ? kAlphabet[chunk & 63] : '=';
  }
  return out;
}

}  // namespace

class AuthProxy::Impl {
 public:
  Impl(const std::string& user, const std::string& password);
  ~Impl();

  int port() const { return port_; }
  void SetRejectAll(bool reject) { rejectAll_ = reject; }
  size_t requests() const { return requests_; }
  size_t authorized() const { return authorized_; }
  std::vector<std::string> authorizedRequests() const {
    std::lock_guard lock(authorizedMutex_);
    return authorizedRequests_;
  }

 private:
  void AcceptLoop();
  void Serve(ScopedFd client);
  // Appends what arrives to `buffer`; false at the connection's end or when stopping.
  bool ReadMore(int fd, std::string& buffer);
  // Moves one request head out of `buffer`, reading as needed.
  bool ReadHead(int fd, std::string& buffer, std::string& head);
  // Consumes the request body so that the connection can carry the next request.
  bool SkipBody(int fd, std::string& buffer, const RequestHead& head);
  bool Authorized(const RequestHead& head) const;
  void Tunnel(int client, const RequestHead& head, const std::string& pending);
  void Forward(int client, const RequestHead& head, const std::string& pending);
  // Copies bytes both ways until one side closes or the proxy stops.
  void Relay(int client, int origin);

  // Kept in encoded form and never changed, so connection threads compare against it without a
  // lock.
  const std::string expectedCredentials_;
  StopSignal stop_;
  int port_ = -1;  // before listener_, whose initialisation sets it
  ScopedFd listener_;
  std::atomic<bool> rejectAll_ = false;
  std::atomic<size_t> requests_ = 0;
  std::atomic<size_t> authorized_ = 0;
  // Mutable so that the const getter can lock it; it guards `authorizedRequests_` between
  // connection threads and callers.
  mutable std::mutex authorizedMutex_;
  std::vector<std::string> authorizedRequests_;
  std::mutex connectionsMutex_;
  // Finished threads stay here too, until the destructor joins them.
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

AuthProxy::Impl::Impl(const std::string& user, const std::string& password)
    : expectedCredentials_(Base64(user + ":" + password)), listener_(ListenOnLoopback(&port_)) {
  // Started in the body, when all members are ready for the new thread. If listening failed there
  // is no thread, hence the joinable() test in the destructor.
  if (listener_.IsValid()) acceptor_ = std::thread([this] { AcceptLoop(); });
}

AuthProxy::Impl::~Impl() {
  // The order matters: the signal ends the waits, and joining the acceptor first means that no
  // connection can be added after the list is taken below.
  stop_.Trigger();
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(connectionsMutex_);
    connections.swap(connections_);
  }
  for (auto& connection : connections) connection.join();
}

void AuthProxy::Impl::AcceptLoop() {
  while (WaitReadable(listener_.Get(), stop_)) {
    ScopedFd client(accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    // A failed accept costs only that client; the loop goes back to waiting.
    if (!client.IsValid()) continue;
    std::lock_guard lock(connectionsMutex_);
    // The thread owns the socket through the capture; `mutable` lets the lambda move it on into
    // Serve().
    connections_.emplace_back(
        [this, client = std::move(client)]() mutable { Serve(std::move(client)); });
  }
}

// Loops only after a 407 that keeps the connection. A malformed head or an accepted request ends
// it, and the socket closes when `client` goes out of scope.
void AuthProxy::Impl::Serve(ScopedFd client) {
  std::string buffer;
  std::string headText;
  while (ReadHead(client.Get(), buffer, headText)) {
    // Counted before parsing, so malformed requests and those refused with 407 are included.
    ++requests_;
    const auto head = ParseRequestHead(headText);
    if (!head) {
      SendAll(client.Get(), StatusResponse(400, "Bad Request", "", true));
      return;
    }
    if (!Authorized(*head)) {
      // A client waiting for "100 Continue" would never send the body we want to skip.
      const bool keep = head->KeepsAlive() && head->Header("Expect").empty() &&
                        SkipBody(client.Get(), buffer, *head);
      // The body has to be gone before the connection is kept, or its bytes would be read as the
      // next request's head.
      SendAll(client.Get(),
              StatusResponse(407, "Proxy Authentication Required",
                             "Proxy-Authenticate: Basic realm=\"zov-test\"\r\n", !keep));
      if (!keep) return;
      continue;
    }
    ++authorized_;
    {
      std::lock_guard lock(authorizedMutex_);
      authorizedRequests_.push_back(head->method + " " + head->target);
    }
    // `buffer` now holds what the client sent after the head, such as the start of a body, and
    // must reach the origin before anything newer.
    if (head->method == "CONNECT") {
      Tunnel(client.Get(), *head, buffer);
    } else {
      Forward(client.Get(), *head, buffer);
    }
    return;
  }
}

bool AuthProxy::Impl::ReadMore(int fd, std::string& buffer) {
  if (!WaitReadable(fd, stop_)) return false;
  char chunk[kChunkBytes];
  const ssize_t received = recv(fd, chunk, sizeof(chunk), 0);
  // The end of the stream and a receive error are treated alike: the connection is over.
  if (received <= 0) return false;
  buffer.append(chunk, static_cast<size_t>(received));
  return true;
}

bool AuthProxy::Impl::ReadHead(int fd, std::string& buffer, std::string& head) {
  size_t end;
  while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
    if (buffer.size() > kMaxHeadBytes || !ReadMore(fd, buffer)) return false;
  }
  // The head loses its final line break along with the blank line. From "GET /
  // HTTP/1.1\r\n\r\nabc" the head is "GET / HTTP/1.1" and "abc" stays in the buffer.
  head = buffer.substr(0, end);
  buffer.erase(0, end + 4);
  return true;
}

bool AuthProxy::Impl::SkipBody(int fd, std::string& buffer, const RequestHead& head) {
  // A body with a transfer encoding is not measured here; false makes Serve() close the connection
  // after its 407.
  if (!head.Header("Transfer-Encoding").empty()) return false;
  const std::string lengthText = head.Header("Content-Length");
  size_t length = 0;
  if (!lengthText.empty() &&
      std::from_chars(lengthText.data(), lengthText.data() + lengthText.size(), length).ec !=
          std::errc()) {
    return false;
  }
  // With a length of 12 and 5 bytes buffered, reads until at least 12 are there, then drops
  // exactly 12; any surplus begins the next head. Without a Content-Length nothing is dropped.
  while (buffer.size() < length) {
    if (!ReadMore(fd, buffer)) return false;
  }
  buffer.erase(0, length);
  return true;
}

bool AuthProxy::Impl::Authorized(const RequestHead& head) const {
  // Comes first, so that even the right credentials are refused while the flag is set.
  if (rejectAll_) return false;
  return BasicProxyCredentials(head) == expectedCredentials_;
}

void AuthProxy::Impl::Tunnel(int client, const RequestHead& head, const std::string& pending) {
  const auto target = ParseAuthority(head.target, 443);
  // A target that cannot be parsed gets the same 403 as one outside loopback, whereas Forward()
  // answers 400 to it.
  if (!target || !IsLoopbackHost(target->host)) {
    SendAll(client, StatusResponse(403, "Forbidden", "", true));
    return;
  }
  ScopedFd origin = ConnectToLoopback(target->port);
  if (!origin.IsValid()) {
    SendAll(client, StatusResponse(502, "Bad Gateway", "", true));
    return;
  }
  // The client must see the 200 before any byte from the origin, because it takes what follows as
  // tunnel data.
  if (SendAll(client, "HTTP/1.1 200 Connection established\r\n\r\n") &&
      SendAll(origin.Get(), pending)) {
    Relay(client, origin.Get());
  }
}

void AuthProxy::Impl::Forward(int client, const RequestHead& head, const std::string& pending) {
  const auto target = ParseAbsoluteUri(head.target);
  if (!target) {
    SendAll(client, StatusResponse(400, "Bad Request", "", true));
    return;
  }
  if (!IsLoopbackHost(target->host)) {
    SendAll(client, StatusResponse(403, "Forbidden", "", true));
    return;
  }
  ScopedFd origin = ConnectToLoopback(target->port);
  if (!origin.IsValid()) {
    SendAll(client, StatusResponse(502, "Bad Gateway", "", true));
    return;
  }
  // The head is rebuilt with the path instead of the absolute URI. The rest of the body and the
  // whole response pass through Relay() unparsed, so a connection carries one accepted request.
  if (SendAll(origin.Get(), OriginRequest(head, target->path)) && SendAll(origin.Get(), pending)) {
    Relay(client, origin.Get());
  }
}

void AuthProxy::Impl::Relay(int client, int origin) {
  pollfd entries[3] = {{client, POLLIN, 0}, {origin, POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
  char chunk[kChunkBytes];
  while (true) {
    if (poll(entries, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at before the data, so a busy connection cannot hold up the stop.
    if (entries[2].revents != 0) return;
    for (int side = 0; side < 2; ++side) {
      // Any event counts, not just POLLIN: a hang-up or error is found by the recv below, which
      // then ends the relay.
      if (entries[side].revents == 0) continue;
      const ssize_t received = recv(entries[side].fd, chunk, sizeof(chunk), 0);
      if (received <= 0) return;
      // `1 - side` is the opposite end: 0 is the client, 1 the origin.
      if (!SendAll(entries[1 - side].fd, std::string_view(chunk, static_cast<size_t>(received)))) {
        return;
      }
    }
  }
}

AuthProxy::AuthProxy(std::string user, std::string password)
    : impl_(std::make_unique<Impl>(user, password)) {}

// Defined here, where Impl is complete, because unique_ptr cannot delete an incomplete type.
AuthProxy::~AuthProxy() = default;

int AuthProxy::port() const { return impl_->port(); }

std::string AuthProxy::Url() const { return "http://127.0.0.1:" + std::to_string(port()); }

void AuthProxy::SetRejectAll(bool reject) { impl_->SetRejectAll(reject); }

size_t AuthProxy::RequestCount() const { return impl_->requests(); }

size_t AuthProxy::AuthorizedCount() const { return impl_->authorized(); }

std::vector<std::string> AuthProxy::AuthorizedRequests() const {
  return impl_->authorizedRequests();
}

}  // namespace testing_support
