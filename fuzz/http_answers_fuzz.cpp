// HTTP answers as the download engine parses them: the status line, the header fields (among
// them Content-Length, Content-Range and Retry-After) and the body of a HEAD request and of a
// ranged GET. A loopback server of this process answers every request with the input's bytes
// and closes the connection.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "download/engine/download_preferences.h"
#include "download/engine/engine_timings.h"
#include "download/engine/http_communicator.h"
#include "download/engine/proxy_manager.h"
#include "platform/files/scoped_fd.h"

namespace {

using DLEHTTPCommunicator::HttpCommunicator;

// Offsets 0 to 99 make 100 bytes, which is why the read buffer below has kRangeEnd + 1 elements.
constexpr uint64_t kRangeEnd = 99;
// Bounds the work per input, however long the engine keeps reporting more data.
constexpr int kMaxReads = 64;

// One background thread serves connections one after another, while the fuzzing thread swaps the
// answer between requests. Only answer_ is shared and changing, and mutex_ guards it; the listener
// and port are set before the thread starts.
class RawAnswerServer {
 public:
  RawAnswerServer() {
    listener_.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // Port 0 in the zeroed address lets the system pick a free port, which getsockname then reads
    // back. Listening starts before the constructor returns, so an early connection waits in the
    // queue instead of being refused.
    if (!listener_.IsValid() ||
        ::bind(listener_.Get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_.Get(), 16) != 0 ||
        ::getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ::abort();
    }
    port_ = ntohs(address.sin_port);
    std::thread([this] { Serve(); }).detach();
  }

  void SetAnswer(std::string answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
  }

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/f.bin"; }

 private:
  void Serve() {
    for (;;) {
      const ScopedFd connection(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!connection.IsValid()) continue;
      // The request's head, then the answer whatever it asked.
      std::string request;
      char buffer[4096];
      // Searching the whole text so far finds a blank line split across two reads. Taking in the
      // request first also matters for the close: closing a TCP socket with unread data can reset
      // the connection and lose the answer.
      while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        const ssize_t got = ::recv(connection.Get(), buffer, sizeof(buffer), 0);
        if (got <= 0) break;
        request.append(buffer, static_cast<size_t>(got));
      }
      std::string answer;
      {
        // Copied under the lock and sent outside it, so a slow client cannot hold up SetAnswer.
        std::lock_guard lock(mutex_);
        answer = answer_;
      }
      for (size_t sent = 0; sent < answer.size();) {
        // send may take only part of the answer, hence the loop. The client may hang up early, and
        // without MSG_NOSIGNAL that would raise SIGPIPE and end the process.
        const ssize_t put =
            ::send(connection.Get(), answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (put <= 0) break;
        sent += static_cast<size_t>(put);
      }
      ::shutdown(connection.Get(), SHUT_RDWR);
    }
  }

  ScopedFd listener_;
  uint16_t port_ = 0;
  std::mutex mutex_;
  std::string answer_;
};

dle::EngineTimings Timings() {
  using std::chrono::milliseconds;
  dle::EngineTimings timings;
  // Nothing the engine waits for is worth waiting for here: the server has answered whole.
  timings.readPause = milliseconds(0);
  timings.readSlice = milliseconds(50);
  timings.connectionDroppedPause = milliseconds(0);
  timings.closeWaitPoll = milliseconds(1);
  timings.connectTimeout = milliseconds(2000);
  return timings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Made once and kept for all inputs, so a run costs no new thread or port; only the answer
  // changes, and it is set before the first request.
  static RawAnswerServer server;
  static const dle::EngineTimings timings = Timings();
  server.SetAnswer(std::string(reinterpret_cast<const char*>(data), size));

  dle::DownloadSession session;
  session.serverfullpath = server.Url();
  dle::DleWorkingPreferences preferences;
  dle::initFromSession(preferences, session);
  dle::ProxyHolder proxy;

  HttpCommunicator head(timings);
  head.initialize(&proxy, &preferences);
  uint64_t remoteSize = 0;
  head.getRemoteFileSize(remoteSize);
  std::string value;
  head.getResponseHeaderValue("Retry-After", value);
  head.getLastError();

  // A second communicator repeats the exchange as a ranged GET and is given the same bytes as the
  // HEAD request.
  HttpCommunicator get(timings);
  get.initialize(&proxy, &preferences);
  if (!get.initHttpDownload(0, kRangeEnd)) return 0;
  uint8_t buffer[kRangeEnd + 1];
  // Stops at the first result other than "more data", be it the end or an error, or after
  // kMaxReads calls.
  for (int read = 0; read < kMaxReads; ++read) {
    uint64_t bytes = 0;
    if (get.downloadRemainingData(buffer, bytes, sizeof(buffer)) !=
        DLEHTTPCommunicator::HTTP_MORE_DATA_AVAILABLE) {
      break;
    }
  }
  get.getLastError();
  return 0;
}
