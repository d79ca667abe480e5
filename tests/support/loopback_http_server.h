#ifndef TESTS_SUPPORT_LOOPBACK_HTTP_SERVER_H_
#define TESTS_SUPPORT_LOOPBACK_HTTP_SERVER_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "emulator/http_server.h"

namespace testing_support {

// One answer of a scripted route. The status line, these headers and this body are sent exactly;
// the server only adds "Content-Length" (the body's size, unless given here) and its own
// connection header ("Connection" or "Keep-Alive", unless "Connection" is given here).
struct ScriptedResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int delayMs = 0;              // wait before answering (cut short when the server stops)
  bool stall = false;           // never answer; the connection is dropped when the client hangs
                                // up or the server stops
  bool dropConnection = false;  // close the connection without any response
  // At or above 0: send the head (with the whole body's Content-Length) and this many bytes of
  // the body, then reset the connection.
  int resetAfterBodyBytes = -1;
  // Above 0: the body goes out `paceBytes` at a time, `paceMs` apart.
  uint64_t paceBytes = 0;
  int paceMs = 0;
};

// The recorded request of the services emulator, whose server this is.
using RecordedRequest = emulator::RecordedRequest;

// An HTTP/1.1 server on 127.0.0.1 and an ephemeral port, serving scripted routes on its own
// threads and recording every request it routes (GET, HEAD, POST, PUT, DELETE, PATCH, OPTIONS):
// the emulator's server with one scripted service on every path. Every method may be called
// from any thread, also while requests are served. The worker pool bounds how many requests
// can stall or wait at once.
class LoopbackHttpServer {
 public:
  using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

  LoopbackHttpServer();
  // Stops, releases stalled and delayed requests, and joins every thread.
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  int port() const;
  std::string BaseUrl() const;  // "http://127.0.0.1:<port>"

  // Every answer for (method, path); path without query, as received. HEAD without a script of
  // its own takes the GET route's. Unscripted routes answer 404 with an empty body. A new script
  // replaces the route's old one.
  void Script(const std::string& method, const std::string& path, ScriptedResponse response);
  // Successive answers; the last one repeats.
  void ScriptSequence(const std::string& method, const std::string& path,
                      std::vector<ScriptedResponse> responses);
  // Computes each answer; runs on a server thread.
  void SetHandler(const std::string& method, const std::string& path, Handler handler);
  // Forgets the route's script or handler, and returns once no call of its handler is still
  // running: whatever the handler captured may go after this.
  void RemoveRoute(const std::string& method, const std::string& path);

  std::vector<RecordedRequest> Requests() const;  // every routed request, in arrival order
  size_t RequestCount(const std::string& path) const;

 private:
  class ScriptedRoutes;
  std::shared_ptr<ScriptedRoutes> routes_;
  std::unique_ptr<emulator::HttpServer> server_;
};

// A real gzip stream of `plain`, for responses that claim "Content-Encoding: gzip".
std::string GzipForTest(const std::string& plain);

}  // namespace testing_support

#endif  // TESTS_SUPPORT_LOOPBACK_HTTP_SERVER_H_
