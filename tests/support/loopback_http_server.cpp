#include "tests/support/loopback_http_server.h"

#include <httplib.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "tests/support/loopback_socket.h"

namespace testing_support {
namespace {

using namespace std::chrono_literals;

bool SameName(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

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
  return recorded;
}

struct Route {
  std::vector<ScriptedResponse> sequence;
  size_t next = 0;
  LoopbackHttpServer::Handler handler;
};

Route SequenceRoute(std::vector<ScriptedResponse> sequence) {
  Route route;
  route.sequence = std::move(sequence);
  return route;
}

Route HandlerRoute(LoopbackHttpServer::Handler handler) {
  Route route;
  route.handler = std::move(handler);
  return route;
}

ScriptedResponse NotFound() {
  ScriptedResponse response;
  response.status = 404;
  return response;
}

}  // namespace

std::string RecordedRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (SameName(key, name)) return value;
  }
  return "";
}

class LoopbackHttpServer::Impl {
 public:
  Impl();
  ~Impl();

  int port() const { return port_; }
  void SetRoute(const std::string& method, const std::string& path, Route route);
  std::vector<RecordedRequest> Requests() const;

 private:
  void Serve(const httplib::Request& request, httplib::Response& response);
  ScriptedResponse Answer(const RecordedRequest& request);
  // False when the server began to stop during the wait.
  bool WaitOut(int delayMs);
  void StallUntilHangUp(int connection);
  void ResetMidBody(int connection, const ScriptedResponse& answer);
  // Replaces what the library made of the response by the scripted one, just before sending.
  void Finish(const httplib::Request& request, httplib::Response& response);

  httplib::Server server_;
  int port_ = -1;
  std::atomic<bool> listenerEnded_ = false;
  std::thread listener_;

  mutable std::mutex mutex_;
  std::condition_variable stopping_;
  bool stopped_ = false;
  std::map<std::pair<std::string, std::string>, Route> routes_;
  std::vector<RecordedRequest> requests_;
  std::map<const httplib::Request*, ScriptedResponse> pending_;
};

LoopbackHttpServer::Impl::Impl() {
  // Any path, even one whose decoded form holds a line break.
  const std::string anyPath = R"([\s\S]*)";
  const httplib::Server::Handler serve = [this](const httplib::Request& request,
                                                httplib::Response& response) {
    Serve(request, response);
  };
  server_.Get(anyPath, serve)
      .Post(anyPath, serve)
      .Put(anyPath, serve)
      .Delete(anyPath, serve)
      .Patch(anyPath, serve)
      .Options(anyPath, serve);
  server_.set_post_routing_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        Finish(request, response);
      });
  // An idle kept-alive connection holds a server thread this long, and so delays the stop.
  server_.set_keep_alive_timeout(1);
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) return;
  listener_ = std::thread([this] {
    server_.listen_after_bind();
    listenerEnded_ = true;
  });
  // stop() is only heard once the accept loop runs.
  while (!server_.is_running() && !listenerEnded_) std::this_thread::sleep_for(1ms);
}

LoopbackHttpServer::Impl::~Impl() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  stopping_.notify_all();
  server_.stop();
  if (listener_.joinable()) listener_.join();
}

void LoopbackHttpServer::Impl::SetRoute(const std::string& method, const std::string& path,
                                        Route route) {
  std::lock_guard lock(mutex_);
  routes_[{method, path}] = std::move(route);
}

std::vector<RecordedRequest> LoopbackHttpServer::Impl::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackHttpServer::Impl::Serve(const httplib::Request& request, httplib::Response& response) {
  const RecordedRequest recorded = Record(request);
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(recorded);
  }
  ScriptedResponse answer = Answer(recorded);
  const bool stopped = !WaitOut(answer.delayMs);
  if (stopped || answer.stall || answer.dropConnection) {
    const int connection = FindConnectionSocket(port_, request.remote_port);
    if (answer.stall && !stopped) StallUntilHangUp(connection);
    // The library still writes its response, but to a connection already shut; should the
    // connection not be found, the 500 at least shows that something went wrong.
    if (connection >= 0) shutdown(connection, SHUT_RDWR);
    response.status = 500;
    return;
  }
  if (answer.resetAfterBodyBytes >= 0) {
    ResetMidBody(FindConnectionSocket(port_, request.remote_port), answer);
    response.status = 500;
    return;
  }
  response.status = answer.status;
  std::lock_guard lock(mutex_);
  pending_[&request] = std::move(answer);
}

void LoopbackHttpServer::Impl::ResetMidBody(int connection, const ScriptedResponse& answer) {
  if (connection < 0) return;
  std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " Scripted\r\n";
  for (const auto& [name, value] : answer.headers) head += name + ": " + value + "\r\n";
  head += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n\r\n";
  const size_t sent = std::min(answer.body.size(), static_cast<size_t>(answer.resetAfterBodyBytes));
  SendAll(connection, head + answer.body.substr(0, sent));
  // Dropping the last reference of a socket that lingers for 0 s sends a reset. The library
  // keeps its descriptor number, now naming an unconnected socket that takes its writes.
  linger abort{1, 0};
  setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  const int placeholder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (placeholder >= 0) {
    dup2(placeholder, connection);
    close(placeholder);
  }
}

ScriptedResponse LoopbackHttpServer::Impl::Answer(const RecordedRequest& request) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    auto found = routes_.find({request.method, request.path});
    // Like most servers, answer HEAD as GET when HEAD has no script of its own.
    if (found == routes_.end() && request.method == "HEAD") {
      found = routes_.find({"GET", request.path});
    }
    if (found == routes_.end()) return NotFound();
    Route& route = found->second;
    if (!route.handler) {
      if (route.sequence.empty()) return NotFound();
      const size_t index = std::min(route.next, route.sequence.size() - 1);
      ++route.next;
      return route.sequence[index];
    }
    handler = route.handler;
  }
  return handler(request);
}

bool LoopbackHttpServer::Impl::WaitOut(int delayMs) {
  std::unique_lock lock(mutex_);
  return !stopping_.wait_for(lock, std::chrono::milliseconds(std::max(delayMs, 0)),
                             [this] { return stopped_; });
}

void LoopbackHttpServer::Impl::StallUntilHangUp(int connection) {
  std::unique_lock lock(mutex_);
  while (!stopping_.wait_for(lock, 20ms, [this] { return stopped_; })) {
    if (connection >= 0 && PeerHungUp(connection)) return;
  }
}

void LoopbackHttpServer::Impl::Finish(const httplib::Request& request,
                                      httplib::Response& response) {
  ScriptedResponse answer;
  {
    std::lock_guard lock(mutex_);
    auto node = pending_.extract(&request);
    if (node.empty()) return;
    answer = std::move(node.mapped());
  }
  httplib::Headers headers;
  bool hasLength = false;
  bool hasConnection = false;
  for (const auto& [name, value] : answer.headers) {
    headers.emplace(name, value);
    hasLength = hasLength || SameName(name, "Content-Length");
    hasConnection = hasConnection || SameName(name, "Connection");
  }
  if (!hasLength) headers.emplace("Content-Length", std::to_string(answer.body.size()));
  if (!hasConnection) {
    for (const char* name : {"Connection", "Keep-Alive"}) {
      const auto [first, last] = response.headers.equal_range(name);
      headers.insert(first, last);
    }
  }
  response.status = answer.status;
  response.headers = std::move(headers);
  response.body = std::move(answer.body);
}

LoopbackHttpServer::LoopbackHttpServer() : impl_(std::make_unique<Impl>()) {}

LoopbackHttpServer::~LoopbackHttpServer() = default;

int LoopbackHttpServer::port() const { return impl_->port(); }

std::string LoopbackHttpServer::BaseUrl() const {
  return "http://127.0.0.1:" + std::to_string(port());
}

void LoopbackHttpServer::Script(const std::string& method, const std::string& path,
                                ScriptedResponse response) {
  impl_->SetRoute(method, path, SequenceRoute({std::move(response)}));
}

void LoopbackHttpServer::ScriptSequence(const std::string& method, const std::string& path,
                                        std::vector<ScriptedResponse> responses) {
  impl_->SetRoute(method, path, SequenceRoute(std::move(responses)));
}

void LoopbackHttpServer::SetHandler(const std::string& method, const std::string& path,
                                    Handler handler) {
  impl_->SetRoute(method, path, HandlerRoute(std::move(handler)));
}

std::vector<RecordedRequest> LoopbackHttpServer::Requests() const { return impl_->Requests(); }

size_t LoopbackHttpServer::RequestCount(const std::string& path) const {
  const auto requests = impl_->Requests();
  return static_cast<size_t>(std::count_if(requests.begin(), requests.end(),
                                           [&](const auto& r) { return r.path == path; }));
}

std::string GzipForTest(const std::string& plain) {
  z_stream stream{};
  // Window bits 15 + 16 ask for the gzip wrapper.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return "";
  }
  std::string packed(deflateBound(&stream, plain.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  stream.avail_in = static_cast<uInt>(plain.size());
  stream.next_out = reinterpret_cast<Bytef*>(packed.data());
  stream.avail_out = static_cast<uInt>(packed.size());
  const int result = deflate(&stream, Z_FINISH);
  packed.resize(stream.total_out);
  deflateEnd(&stream);
  return result == Z_STREAM_END ? packed : "";
}

}  // namespace testing_support
