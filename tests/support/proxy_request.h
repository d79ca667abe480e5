#ifndef TESTS_SUPPORT_PROXY_REQUEST_H_
#define TESTS_SUPPORT_PROXY_REQUEST_H_

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testing_support {

// The request line and headers of one request that a forward proxy received.
struct RequestHead {
  std::string method, target, version;
  std::vector<std::pair<std::string, std::string>> headers;

  // The first header of that name, compared without letter case; "" when absent.
  std::string Header(std::string_view name) const;
  // HTTP/1.1 without "close" in "Connection" or "Proxy-Connection".
  bool KeepsAlive() const;
};

// `text` is the head without its closing blank line; nullopt when it is malformed.
std::optional<RequestHead> ParseRequestHead(std::string_view text);

// The token of a "Proxy-Authorization: Basic <token>" header; "" for any other scheme or none.
std::string BasicProxyCredentials(const RequestHead& head);

struct ProxyTarget {
  std::string host;
  int port = 0;
  std::string path;  // origin-form: "/" and what follows, query included
};

// "host[:port]", the target of CONNECT.
std::optional<ProxyTarget> ParseAuthority(std::string_view authority, int defaultPort);
// "http://host[:port][/path][?query]", the target of a request to a forward proxy.
std::optional<ProxyTarget> ParseAbsoluteUri(std::string_view uri);
bool IsLoopbackHost(const std::string& host);

// The request as the origin server should get it: origin-form target, no proxy headers, and
// "Connection: close" so that the origin's closing ends the relay of its response.
std::string OriginRequest(const RequestHead& head, const std::string& path);

// A complete response with a short text body naming the status.
std::string StatusResponse(int status, std::string_view reason, std::string_view extraHeaders,
                           bool close);

}  // namespace testing_support

#endif  // TESTS_SUPPORT_PROXY_REQUEST_H_
