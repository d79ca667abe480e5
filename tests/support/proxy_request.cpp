/*
 * Takes apart the head of a request sent to a forward proxy and builds the texts that go on to the
 * origin or back to the client. ParseRequestHead splits the head; its target then suits
 * ParseAuthority for CONNECT or ParseAbsoluteUri for other methods, and the latter uses the former
 * for host and port. OriginRequest joins the parsed head and path again. The functions share no
 * state, and the parsers report malformed input as nullopt.
 */
#include "tests/support/proxy_request.h"

#include <strings.h>

#include <charconv>

namespace testing_support {
namespace {

// Views have no terminator, so the sizes must match before the bounded comparison reads both.
bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool ContainsText(std::string_view text, std::string_view part) {
  // Adding to the index, rather than subtracting the sizes, avoids unsigned wraparound when the
  // part is longer than the text.
  for (size_t i = 0; i + part.size() <= text.size(); ++i) {
    if (SameText(text.substr(i, part.size()), part)) return true;
  }
  return false;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string RequestHead::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (SameText(key, name)) return value;
  }
  return "";
}

bool RequestHead::KeepsAlive() const {
  // The version must match exactly, so HTTP/1.0 does not keep the connection even if a header asks
  // for it.
  return version == "HTTP/1.1" && !ContainsText(Header("Connection"), "close") &&
         !ContainsText(Header("Proxy-Connection"), "close");
}

std::optional<RequestHead> ParseRequestHead(std::string_view text) {
  RequestHead head;
  const size_t lineEnd = text.find("\r\n");
  const std::string_view requestLine = text.substr(0, lineEnd);
  const size_t first = requestLine.find(' ');
  if (first == std::string_view::npos) return std::nullopt;
  const size_t second = requestLine.find(' ', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  head.method = requestLine.substr(0, first);
  head.target = requestLine.substr(first + 1, second - first - 1);
  head.version = requestLine.substr(second + 1);
  std::string_view rest = lineEnd == std::string_view::npos ? "" : text.substr(lineEnd + 2);
  while (!rest.empty()) {
    const size_t end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? "" : rest.substr(end + 2);
    const size_t colon = line.find(':');
    // An empty line fails here too, which is why the caller must cut off the closing blank line.
    if (colon == std::string_view::npos) return std::nullopt;
    // Only the first colon splits, so "Host: a:80" keeps the value "a:80".
    head.headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  }
  return head;
}

std::string BasicProxyCredentials(const RequestHead& head) {
  const std::string header = head.Header("Proxy-Authorization");
  const std::string_view value = Trim(header);
  const size_t space = value.find(' ');
  if (space == std::string_view::npos || !SameText(value.substr(0, space), "Basic")) return "";
  return std::string(Trim(value.substr(space + 1)));
}

std::optional<ProxyTarget> ParseAuthority(std::string_view authority, int defaultPort) {
  ProxyTarget target;
  // Without a colon, the npos makes the whole text the host and the default port stays.
  const size_t colon = authority.rfind(':');
  target.host = authority.substr(0, colon);
  target.port = defaultPort;
  if (colon != std::string_view::npos) {
    const std::string_view digits = authority.substr(colon + 1);
    const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), target.port);
    // The second check refuses trailing text such as "80x"; an empty port, as in "a:", fails the
    // first.
    if (parsed.ec != std::errc() || parsed.ptr != digits.data() + digits.size()) {
      return std::nullopt;
    }
  }
  return target;
}

std::optional<ProxyTarget> ParseAbsoluteUri(std::string_view uri) {
  constexpr std::string_view kScheme = "http://";
  if (uri.size() < kScheme.size() || !SameText(uri.substr(0, kScheme.size()), kScheme)) {
    return std::nullopt;
  }
  uri.remove_prefix(kScheme.size());
  const size_t pathStart = uri.find_first_of("/?");
  auto target = ParseAuthority(uri.substr(0, pathStart), 80);
  if (!target) return std::nullopt;
  const std::string_view path = pathStart == std::string_view::npos ? "" : uri.substr(pathStart);
  target->path = path.empty() || path.front() != '/' ? "/" + std::string(path) : std::string(path);
  return target;
}

bool IsLoopbackHost(const std::string& host) {
  return host == "127.0.0.1" || SameText(host, "localhost");
}

std::string OriginRequest(const RequestHead& head, const std::string& path) {
  std::string text = head.method + " " + path + " " + head.version + "\r\n";
  for (const auto& [name, value] : head.headers) {
    // The client's Connection header must go, or it could contradict the close added at the end.
    if (SameText(name, "Proxy-Authorization") || SameText(name, "Proxy-Connection") ||
        SameText(name, "Connection") || SameText(name, "Keep-Alive")) {
      continue;
    }
    text += name + ": " + value + "\r\n";
  }
  return text + "Connection: close\r\n\r\n";
}

std::string StatusResponse(int status, std::string_view reason, std::string_view extraHeaders,
                           bool close) {
  const std::string body = std::string(reason) + "\n";
  // The extra headers are pasted in as they are, so they must be empty or consist of lines that
  // each end in CRLF.
  return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n" +
         std::string(extraHeaders) +
         "Content-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
         (close ? "Connection: close\r\n" : "") + "\r\n" + body;
}

}  // namespace testing_support
