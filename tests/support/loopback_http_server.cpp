/*
 * Serves scripted HTTP answers to tests over a real local server. Each method and path pair maps
 * to a route holding either a list of responses or a handler, and the server passes requests to
 * Answer(), which picks the route and converts the result into an emulator reply. Routes can be
 * changed while requests are running: one mutex guards the table, and handlers are called outside
 * it. Removing a route waits for its running handler calls, so a test can then drop what the
 * handler refers to.
 */
#include "tests/support/loopback_http_server.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "emulator/service.h"

namespace testing_support {
namespace {

emulator::Reply ToReply(ScriptedResponse response) {
  emulator::Reply reply;
  reply.status = response.status;
  reply.headers = std::move(response.headers);
  reply.body = emulator::ReplyBody::Text(std::move(response.body));
  reply.delivery.delayMs = response.delayMs;
  reply.delivery.paceBytes = response.paceBytes;
  reply.delivery.paceMs = response.paceMs;
  // There is one interruption per reply and later checks win. A response with stall set and
  // resetAfterBodyBytes 100 is therefore reset after 100 bytes and does not stall.
  if (response.stall) reply.delivery.interruption = emulator::Interruption::kStall;
  if (response.dropConnection) reply.delivery.interruption = emulator::Interruption::kDrop;
  // A negative count means no reset, while 0 does ask for one, with no body bytes before it.
  if (response.resetAfterBodyBytes >= 0) {
    reply.delivery.interruption = emulator::Interruption::kReset;
    reply.delivery.interruptAfterBytes = static_cast<uint64_t>(response.resetAfterBodyBytes);
  }
  return reply;
}

}  // namespace

class LoopbackHttpServer::ScriptedRoutes : public emulator::Service {
 public:
  // A handler takes precedence; sequence and next matter only when handler is null.
  struct Route {
    std::vector<ScriptedResponse> sequence;
    size_t next = 0;
    std::shared_ptr<Handler> handler;
  };

  // Replaces the whole route, so a sequence scripted again starts from its first response. Unlike
  // Remove(), it does not wait for calls still running in the old handler.
  void Set(const std::string& method, const std::string& path, Route route) {
    std::lock_guard lock(mutex_);
    routes_[{method, path}] = std::move(route);
  }

  // Must not be called from the handler being removed, because it would wait for its own call to
  // end.
  void Remove(const std::string& method, const std::string& path) {
    std::unique_lock lock(mutex_);
    auto found = routes_.find({method, path});
    if (found == routes_.end()) return;
    // Keeps the handler alive past the erase, so its address still identifies the right entries in
    // running_ during the wait.
    const std::shared_ptr<Handler> handler = found->second.handler;
    routes_.erase(found);
    // The route is already gone, so no new call can begin. Waiting releases the mutex, which the
    // finishing calls need to take themselves off running_.
    if (handler) ended_.wait(lock, [&] { return running_.count(handler.get()) == 0; });
  }

  emulator::Reply Answer(const RecordedRequest& request, const emulator::ServerInfo&) override {
    std::shared_ptr<Handler> handler;
    {
      std::lock_guard lock(mutex_);
      auto found = routes_.find({request.method, request.path});
      // Like most servers, answer HEAD as GET when HEAD has no script of its own.
      if (found == routes_.end() && request.method == "HEAD") {
        found = routes_.find({"GET", request.path});
      }
      if (found == routes_.end()) return emulator::StatusReply(404);
      Route& route = found->second;
      if (!route.handler) {
        if (route.sequence.empty()) return emulator::StatusReply(404);
        // The last response repeats once the list is used up: three responses are served as 0, 1,
        // 2, 2 and so on.
        const size_t index = std::min(route.next, route.sequence.size() - 1);
        ++route.next;
        return ToReply(route.sequence[index]);
      }
      handler = route.handler;
      // Registered under the same lock as the lookup, so Remove() either erases the route first or
      // sees this call and waits for it.
      running_.insert(handler.get());
    }
    // A destructor does the sign-off so that it also happens when the handler throws.
    struct Running {
      ScriptedRoutes& routes;
      const Handler* handler;
      ~Running() {
        {
          std::lock_guard lock(routes.mutex_);
          // Erases through an iterator to remove one entry. Erasing by value would drop every
          // entry of this handler, and Remove() could return while a second request is still
          // inside it.
          routes.running_.erase(routes.running_.find(handler));
        }
        routes.ended_.notify_all();
      }
    } running{*this, handler.get()};
    // Runs without the mutex, so a slow handler does not hold up other routes and a handler may
    // script routes itself.
    return ToReply((*handler)(request));
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  std::map<std::pair<std::string, std::string>, Route> routes_;
  std::multiset<const Handler*> running_;  // handlers being called now
};

LoopbackHttpServer::LoopbackHttpServer() : routes_(std::make_shared<ScriptedRoutes>()) {
  std::string error;
  server_ = emulator::HttpServer::Start({}, error);
  // Every test that uses the server would fail in obscure ways without it.
  if (!server_) std::abort();
  server_->MountPrefix("/", routes_);
}

LoopbackHttpServer::~LoopbackHttpServer() = default;

int LoopbackHttpServer::port() const { return server_->port(); }

std::string LoopbackHttpServer::BaseUrl() const { return server_->BaseUrl(); }

void LoopbackHttpServer::Script(const std::string& method, const std::string& path,
                                ScriptedResponse response) {
  ScriptedRoutes::Route route;
  route.sequence.push_back(std::move(response));
  routes_->Set(method, path, std::move(route));
}

void LoopbackHttpServer::ScriptSequence(const std::string& method, const std::string& path,
                                        std::vector<ScriptedResponse> responses) {
  ScriptedRoutes::Route route;
  route.sequence = std::move(responses);
  routes_->Set(method, path, std::move(route));
}

void LoopbackHttpServer::SetHandler(const std::string& method, const std::string& path,
                                    Handler handler) {
  ScriptedRoutes::Route route;
  // Shared ownership lets Answer() go on using the handler after its route has been replaced.
  route.handler = std::make_shared<Handler>(std::move(handler));
  routes_->Set(method, path, std::move(route));
}

void LoopbackHttpServer::RemoveRoute(const std::string& method, const std::string& path) {
  routes_->Remove(method, path);
}

std::vector<RecordedRequest> LoopbackHttpServer::Requests() const {
  return server_->requests().All();
}

size_t LoopbackHttpServer::RequestCount(const std::string& path) const {
  return server_->requests().CountTo(path);
}

std::string GzipForTest(const std::string& plain) {
  z_stream stream{};
  // Window bits 15 + 16 ask for the gzip wrapper.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return "";
  }
  // deflateBound gives the largest size the output can take, so the single deflate call below has
  // room to finish.
  std::string packed(deflateBound(&stream, plain.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  stream.avail_in = static_cast<uInt>(plain.size());
  stream.next_out = reinterpret_cast<Bytef*>(packed.data());
  stream.avail_out = static_cast<uInt>(packed.size());
  const int result = deflate(&stream, Z_FINISH);
  // Cuts the buffer from that upper bound to the bytes really written.
  packed.resize(stream.total_out);
  deflateEnd(&stream);
  return result == Z_STREAM_END ? packed : "";
}

}  // namespace testing_support
