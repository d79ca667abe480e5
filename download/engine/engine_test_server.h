#ifndef DOWNLOAD_ENGINE_ENGINE_TEST_SERVER_H_
#define DOWNLOAD_ENGINE_ENGINE_TEST_SERVER_H_

// A file served by the loopback test server with HEAD, byte ranges and an ETag, and a hook
// that replaces chosen answers by faults. Test code only.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>

#include "tests/support/loopback_http_server.h"

namespace dle_test {

using testing_support::LoopbackHttpServer;
using testing_support::RecordedRequest;
using testing_support::ScriptedResponse;

inline std::string RandomContent(size_t size, uint32_t seed = 7) {
  std::mt19937 generator(seed);
  std::string content(size, '\0');
  for (char& c : content) c = static_cast<char>(generator());
  return content;
}

// "bytes=a-b" into a and b; false for anything else.
inline bool ParseRange(const std::string& header, uint64_t& first, uint64_t& last) {
  const std::string prefix = "bytes=";
  if (header.compare(0, prefix.size(), prefix) != 0) return false;
  const size_t dash = header.find('-', prefix.size());
  if (dash == std::string::npos) return false;
  try {
    first = std::stoull(header.substr(prefix.size(), dash - prefix.size()));
    last = std::stoull(header.substr(dash + 1));
  } catch (...) {
    return false;
  }
  return first <= last;
}

class RangeFileServer {
 public:
  // Return an answer to replace the normal one for this request (numbered from 0 per method).
  using Fault = std::function<std::optional<ScriptedResponse>(const RecordedRequest&, int number)>;

  RangeFileServer(LoopbackHttpServer& server, std::string path, std::string content)
      : server_(server),
        path_(std::move(path)),
        content_(std::make_shared<const std::string>(std::move(content))) {
    server_.SetHandler("GET", path_, [this](const RecordedRequest& request) { return Answer(request); });
    server_.SetHandler("HEAD", path_, [this](const RecordedRequest& request) { return Answer(request); });
  }
  // The server may outlive this file: its routes go first, once no answer is being made.
  ~RangeFileServer() {
    server_.RemoveRoute("GET", path_);
    server_.RemoveRoute("HEAD", path_);
  }
  RangeFileServer(const RangeFileServer&) = delete;
  RangeFileServer& operator=(const RangeFileServer&) = delete;

  void SetFault(Fault fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    fault_ = std::move(fault);
  }
  // An empty value sends no header.
  void SetEtag(std::string etag) {
    std::lock_guard<std::mutex> lock(mutex_);
    etag_ = std::move(etag);
  }
  void SetLastModified(std::string date) {
    std::lock_guard<std::mutex> lock(mutex_);
    lastModified_ = std::move(date);
  }
  // A new version of the file, from the next answer on.
  void Replace(std::string content, std::string etag, std::string lastModified) {
    std::lock_guard<std::mutex> lock(mutex_);
    content_ = std::make_shared<const std::string>(std::move(content));
    etag_ = std::move(etag);
    lastModified_ = std::move(lastModified);
  }
  void SetRangesServed(bool served) { rangesServed_ = served; }
  // A server that ignores If-Range serves the range of whatever version it has.
  void SetIfRangeHonoured(bool honoured) { ifRangeHonoured_ = honoured; }
  std::string content() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return *content_;
  }

 private:
  ScriptedResponse Answer(const RecordedRequest& request) {
    Fault fault;
    int number = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      fault = fault_;
      number = request.method == "HEAD" ? heads_++ : gets_++;
    }
    if (fault) {
      if (std::optional<ScriptedResponse> replaced = fault(request, number)) return *replaced;
    }
    std::shared_ptr<const std::string> content;
    std::string etag;
    std::string lastModified;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      content = content_;
      etag = etag_;
      lastModified = lastModified_;
    }
    ScriptedResponse response;
    if (!etag.empty()) response.headers.emplace_back("ETag", etag);
    if (!lastModified.empty()) response.headers.emplace_back("Last-Modified", lastModified);
    response.headers.emplace_back("Accept-Ranges", "bytes");
    const std::string ifRange = request.Header("If-Range");
    const bool sameVersion = !ifRangeHonoured_ || ifRange.empty() ||
                             (ifRange.front() == '"' ? ifRange == etag : ifRange == lastModified);
    uint64_t first = 0;
    uint64_t last = 0;
    if (rangesServed_ && sameVersion && ParseRange(request.Header("Range"), first, last) &&
        first < content->size()) {
      last = std::min<uint64_t>(last, content->size() - 1);
      response.status = 206;
      response.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                         std::to_string(last) + "/" +
                                                         std::to_string(content->size()));
      response.body = content->substr(first, last - first + 1);
    } else {
      response.status = 200;
      response.body = *content;
    }
    // A HEAD answer carries the length alone: no copy of a large body for every size request.
    if (request.method == "HEAD") {
      response.headers.emplace_back("Content-Length", std::to_string(response.body.size()));
      response.body.clear();
    }
    return response;
  }

  LoopbackHttpServer& server_;
  const std::string path_;
  mutable std::mutex mutex_;
  std::shared_ptr<const std::string> content_;
  Fault fault_;
  std::string etag_ = "\"v1\"";
  std::string lastModified_;
  std::atomic<bool> rangesServed_{true};
  std::atomic<bool> ifRangeHonoured_{true};
  int heads_ = 0;
  int gets_ = 0;
};

}  // namespace dle_test

#endif  // DOWNLOAD_ENGINE_ENGINE_TEST_SERVER_H_
