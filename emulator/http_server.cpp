#include "emulator/http_server.h"

#include <httplib.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "emulator/connection_socket.h"
#include "emulator/route_table.h"

namespace emulator {
namespace {

using namespace std::chrono_literals;

// Stalled and delayed requests each hold a worker while they wait, as do idle kept-alive
// connections: enough for a segmented download with stalls and a few other clients.
constexpr size_t kWorkerThreads = 32;
constexpr size_t kChunkBytes = 64 * 1024;

// Headers that the HTTP library adds to every request for its own use.
bool IsLibraryHeader(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
         name == "LOCAL_PORT";
}

RecordedRequest Record(const httplib::Request& request) {
  RecordedRequest recorded;
  recorded.method = request.method;
  recorded.target = request.target;
  recorded.path = request.target.substr(0, request.target.find('?'));
  recorded.body = request.body;
  for (const auto& [name, value] : request.headers) {
    if (!IsLibraryHeader(name)) recorded.headers.emplace_back(name, value);
  }
  recorded.range = request.get_header_value("Range");
  return recorded;
}

bool AddChain(SSL_CTX& context, const std::string& path) {
  std::unique_ptr<BIO, decltype(&BIO_free)> file(BIO_new_file(path.c_str(), "r"), BIO_free);
  if (!file) return false;
  int added = 0;
  while (X509* certificate = PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr)) {
    // The context takes the certificate over.
    if (SSL_CTX_add0_chain_cert(&context, certificate) != 1) {
      X509_free(certificate);
      return false;
    }
    ++added;
  }
  ERR_clear_error();  // the end of the file reads as an error
  return added > 0;
}

bool LoadIdentity(SSL_CTX& context, const TlsIdentity& identity) {
  return SSL_CTX_use_certificate_chain_file(&context, identity.certificate.c_str()) == 1 &&
         SSL_CTX_use_PrivateKey_file(&context, identity.key.c_str(), SSL_FILETYPE_PEM) == 1 &&
         SSL_CTX_check_private_key(&context) == 1 &&
         (identity.chain.empty() || AddChain(context, identity.chain));
}

}  // namespace

class HttpServer::Impl {
 public:
  ~Impl();

  bool Listen(const ServerOptions& options, std::string& error);
  int port() const { return port_; }
  std::string BaseUrl() const { return scheme_ + "://127.0.0.1:" + std::to_string(port_); }
  void MountPath(const std::string& path, std::shared_ptr<Service> service);
  void MountPrefix(const std::string& prefix, std::shared_ptr<Service> service);
  FaultScript& faults() { return faults_; }
  const RequestLog& requests() const { return log_; }

 private:
  // What the post-routing step sends in place of what the library made of the response.
  struct Head {
    int status = 0;
    HeaderList headers;
    uint64_t bodySize = 0;
  };

  void Serve(const httplib::Request& request, httplib::Response& response);
  std::shared_ptr<Service> Find(const std::string& path) const;
  void Deliver(const httplib::Request& request, httplib::Response& response, Reply reply);
  bool SendBody(const ReplyBody& body, const Delivery& delivery, int peerPort, size_t offset,
                size_t length, httplib::DataSink& sink);
  void Interrupt(Interruption interruption, int peerPort);
  // False when the server began to stop during the wait.
  bool WaitOut(int delayMs);
  void StallUntilHangUp(int connection);
  void Finish(const httplib::Request& request, httplib::Response& response);
  // What Serve left for Finish; none when Serve did not take the request.
  std::optional<std::optional<Head>> TakePending(const httplib::Request& request);

  std::unique_ptr<httplib::Server> server_;
  std::string scheme_ = "http";
  int port_ = -1;
  std::atomic<bool> listenerEnded_ = false;
  std::thread listener_;
  FaultScript faults_;
  RequestLog log_;

  mutable std::mutex mutex_;
  std::condition_variable stopping_;
  bool stopped_ = false;
  RouteTable routes_;
  // Every request that Serve took, until Finish; none when its connection was cut.
  std::map<const httplib::Request*, std::optional<Head>> pending_;
};

bool HttpServer::Impl::Listen(const ServerOptions& options, std::string& error) {
  if (options.tls) {
    const TlsIdentity identity = *options.tls;
    auto secure = std::make_unique<httplib::SSLServer>(
        [&identity](SSL_CTX& context) { return LoadIdentity(context, identity); });
    if (!secure->is_valid()) {
      error = "the TLS certificate " + identity.certificate + ", its key or its chain cannot be used";
      return false;
    }
    server_ = std::move(secure);
    scheme_ = "https";
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  // Any path, even one whose decoded form holds a line break.
  const std::string anyPath = R"([\s\S]*)";
  const httplib::Server::Handler serve = [this](const httplib::Request& request,
                                                httplib::Response& response) {
    Serve(request, response);
  };
  server_->Get(anyPath, serve)
      .Post(anyPath, serve)
      .Put(anyPath, serve)
      .Delete(anyPath, serve)
      .Patch(anyPath, serve)
      .Options(anyPath, serve);
  server_->set_post_routing_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        Finish(request, response);
      });
  // The library takes ownership of the queue it is handed.
  server_->new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  // The library's default adds SO_REUSEPORT, which would let a second server share a taken port.
  server_->set_socket_options([](int socket) {
    const int on = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  });
  // An idle kept-alive connection holds a worker this long, and so delays the stop.
  server_->set_keep_alive_timeout(1);
  if (options.port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else if (server_->bind_to_port("127.0.0.1", options.port)) {
    port_ = options.port;
  }
  if (port_ <= 0) {
    error = "127.0.0.1:" + std::to_string(options.port) + " cannot be bound";
    return false;
  }
  listener_ = std::thread([this] {
    server_->listen_after_bind();
    listenerEnded_ = true;
  });
  // stop() is only heard once the accept loop runs.
  while (!server_->is_running() && !listenerEnded_) std::this_thread::sleep_for(1ms);
  return true;
}

HttpServer::Impl::~Impl() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  stopping_.notify_all();
  if (server_) server_->stop();
  if (listener_.joinable()) listener_.join();
}

void HttpServer::Impl::MountPath(const std::string& path, std::shared_ptr<Service> service) {
  std::lock_guard lock(mutex_);
  routes_.AddPath(path, std::move(service));
}

void HttpServer::Impl::MountPrefix(const std::string& prefix, std::shared_ptr<Service> service) {
  std::lock_guard lock(mutex_);
  routes_.AddPrefix(prefix, std::move(service));
}

void HttpServer::Impl::Serve(const httplib::Request& request, httplib::Response& response) {
  // Services answer ranges themselves; left in place, the library would slice their replies
  // again. The request object is the library's own, not a constant.
  const_cast<httplib::Request&>(request).ranges.clear();
  RecordedRequest received = Record(request);
  const std::shared_ptr<Service> service = Find(received.path);
  if (service && !service->Recorded()) {
    Deliver(request, response, service->Answer(received, ServerInfo{BaseUrl()}));
    return;
  }
  const RecordedRequest recorded = log_.Add(std::move(received));
  const std::optional<Fault> fault = faults_.Find(recorded.path, recorded.number);
  RecordedRequest asked = recorded;
  if (fault && fault->ignoreRange) {
    RemoveHeader(asked.headers, "Range");
    asked.range.clear();
  }
  Reply reply = service ? service->Answer(asked, ServerInfo{BaseUrl()}) : StatusReply(404);
  if (fault) ApplyFault(*fault, recorded, reply);
  Deliver(request, response, std::move(reply));
}

std::shared_ptr<Service> HttpServer::Impl::Find(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return routes_.Find(path);
}

void HttpServer::Impl::Deliver(const httplib::Request& request, httplib::Response& response,
                               Reply reply) {
  const Delivery delivery = reply.delivery;
  const bool stopped = !WaitOut(delivery.delayMs);
  const bool beforeHead =
      delivery.interruption != Interruption::kNone && !delivery.interruptAfterBytes;
  if (stopped || beforeHead) {
    Interrupt(stopped ? Interruption::kDrop : delivery.interruption, request.remote_port);
    // The library still writes its response, but to a connection already shut; should the
    // connection not be found, the 500 at least shows that something went wrong.
    response.status = 500;
    std::lock_guard lock(mutex_);
    pending_[&request] = std::nullopt;
    return;
  }
  response.status = reply.status;
  const uint64_t size = reply.body.size();
  if (request.method != "HEAD" && size > 0) {
    response.set_content_provider(
        size, "",
        [this, body = reply.body, delivery, peer = request.remote_port](
            size_t offset, size_t length, httplib::DataSink& sink) {
          return SendBody(body, delivery, peer, offset, length, sink);
        });
  }
  std::lock_guard lock(mutex_);
  pending_[&request] = Head{reply.status, std::move(reply.headers), size};
}

bool HttpServer::Impl::SendBody(const ReplyBody& body, const Delivery& delivery, int peerPort,
                                size_t offset, size_t length, httplib::DataSink& sink) {
  uint64_t wanted = std::min<uint64_t>(length, kChunkBytes);
  if (delivery.paceBytes > 0) {
    const uint64_t intoPiece = offset % delivery.paceBytes;
    wanted = std::min<uint64_t>(wanted, delivery.paceBytes - intoPiece);
    if (offset > 0 && intoPiece == 0 && !WaitOut(delivery.paceMs)) {
      Interrupt(Interruption::kDrop, peerPort);
      return false;
    }
  }
  if (delivery.interruption != Interruption::kNone) {
    const uint64_t cut = delivery.interruptAfterBytes.value_or(0);
    if (offset >= cut) {
      Interrupt(delivery.interruption, peerPort);
      return false;
    }
    wanted = std::min<uint64_t>(wanted, cut - offset);
  }
  std::string chunk;
  if (!body.Read(offset, static_cast<size_t>(wanted), chunk) || chunk.empty()) return false;
  return sink.write(chunk.data(), chunk.size());
}

void HttpServer::Impl::Interrupt(Interruption interruption, int peerPort) {
  const int connection = FindConnectionSocket(port_, peerPort);
  if (connection < 0) return;
  if (interruption == Interruption::kStall) StallUntilHangUp(connection);
  if (interruption == Interruption::kReset) {
    ResetConnection(connection);
  } else {
    shutdown(connection, SHUT_RDWR);
  }
}

bool HttpServer::Impl::WaitOut(int delayMs) {
  std::unique_lock lock(mutex_);
  return !stopping_.wait_for(lock, std::chrono::milliseconds(std::max(delayMs, 0)),
                             [this] { return stopped_; });
}

void HttpServer::Impl::StallUntilHangUp(int connection) {
  std::unique_lock lock(mutex_);
  while (!stopping_.wait_for(lock, 20ms, [this] { return stopped_; })) {
    if (PeerHungUp(connection)) return;
  }
}

void HttpServer::Impl::Finish(const httplib::Request& request, httplib::Response& response) {
  std::optional<std::optional<Head>> taken = TakePending(request);
  // The library answers a malformed "Range" with 416 itself, before any routing. Such a
  // request is served here after all, so that it is recorded and its service decides.
  if (!taken && response.status == 416 && request.has_header("Range") &&
      (request.method == "GET" || request.method == "HEAD")) {
    Serve(request, response);
    taken = TakePending(request);
  }
  if (!taken || !*taken) return;
  Head head = std::move(**taken);
  httplib::Headers headers;
  bool hasLength = false;
  bool hasConnection = false;
  for (auto& [name, value] : head.headers) {
    hasLength = hasLength || strcasecmp(name.c_str(), "Content-Length") == 0;
    hasConnection = hasConnection || strcasecmp(name.c_str(), "Connection") == 0;
    headers.emplace(std::move(name), std::move(value));
  }
  if (!hasLength) headers.emplace("Content-Length", std::to_string(head.bodySize));
  if (!hasConnection) {
    for (const char* name : {"Connection", "Keep-Alive"}) {
      const auto [first, last] = response.headers.equal_range(name);
      headers.insert(first, last);
    }
  }
  response.status = head.status;
  response.headers = std::move(headers);
}

std::optional<std::optional<HttpServer::Impl::Head>> HttpServer::Impl::TakePending(
    const httplib::Request& request) {
  std::lock_guard lock(mutex_);
  auto node = pending_.extract(&request);
  if (node.empty()) return std::nullopt;
  return std::move(node.mapped());
}

HttpServer::HttpServer(Passkey, std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<HttpServer> HttpServer::Start(const ServerOptions& options, std::string& error) {
  auto impl = std::make_unique<Impl>();
  if (!impl->Listen(options, error)) return nullptr;
  return std::make_unique<HttpServer>(Passkey{}, std::move(impl));
}

HttpServer::~HttpServer() = default;

int HttpServer::port() const { return impl_->port(); }

std::string HttpServer::BaseUrl() const { return impl_->BaseUrl(); }

void HttpServer::MountPath(const std::string& path, std::shared_ptr<Service> service) {
  impl_->MountPath(path, std::move(service));
}

void HttpServer::MountPrefix(const std::string& prefix, std::shared_ptr<Service> service) {
  impl_->MountPrefix(prefix, std::move(service));
}

FaultScript& HttpServer::faults() { return impl_->faults(); }

const RequestLog& HttpServer::requests() const { return impl_->requests(); }

}  // namespace emulator
