/*
 * Decides whether an address is a redirect to an expected base: same scheme, host and port, and a
 * path at or below the base's path. Both addresses go through the same strict parser, so a default
 * port is filled in alike, and an address that does not parse never matches. Query and fragment
 * play no part.
 */
#include "identity/core/redirect_base_match.h"

#include <string_view>

#include "platform/http/url_parts.h"

namespace zelvo::kor::internal {
namespace {

struct Address {
  std::string scheme;
  std::string host;
  std::string port;
  std::string path;
};

bool IsDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Strictly: a scheme, "://", a plain authority, then the path up to the query or fragment.
bool ParseAddress(std::string_view url, Address& address) {
  const size_t separator = url.find("://");
  if (separator == std::string_view::npos || separator == 0) return false;
  const std::string_view rest = url.substr(separator + 3);
  const size_t authorityEnd = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, authorityEnd);
  const std::string_view path =
      authorityEnd == std::string_view::npos
          ? std::string_view()
          : rest.substr(authorityEnd, rest.find_first_of("?#", authorityEnd) - authorityEnd);
  // User information, backslashes, blanks and control characters are refused because URL readers
  // can disagree on where the host ends. The cast keeps bytes above 127 from counting as negative.
  for (char c : authority) {
    if (c == '@' || c == '\\' || static_cast<unsigned char>(c) <= ' ') return false;
  }
  if (path.find('\\') != std::string_view::npos) return false;

  const platform::UrlParts parts =
      platform::SplitUrl(url.substr(0, separator + 3 + authority.size()));
  if (parts.host.empty()) return false;
  address.scheme = parts.scheme;
  address.host = parts.host;
  address.port = parts.port;
  // An https address without a port equals one with 443; a scheme other than these two without a
  // port fails the digit test below.
  if (address.port.empty()) {
    if (address.scheme == "https") address.port = "443";
    if (address.scheme == "http") address.port = "80";
  }
  if (!IsDigits(address.port)) return false;
  address.path = std::string(path);
  return true;
}

// `path` is `basePath` or lies below it, segment by segment.
bool PathIsAtOrBelow(const std::string& path, const std::string& basePath) {
  if (basePath.empty() || basePath == "/") return true;
  if (!path.starts_with(basePath)) return false;
  // For the base "/done", "/done" and "/done/x" match but "/done2" does not. The size test comes
  // first, so the index is in range.
  return path.size() == basePath.size() || basePath.back() == '/' || path[basePath.size()] == '/';
}

}  // namespace

bool IsRedirectToBase(const std::string& response, const std::string& base) {
  Address expected;
  Address actual;
  if (!ParseAddress(base, expected) || !ParseAddress(response, actual)) return false;
  return actual.scheme == expected.scheme && actual.host == expected.host &&
         actual.port == expected.port && PathIsAtOrBelow(actual.path, expected.path);
}

}  // namespace zelvo::kor::internal
