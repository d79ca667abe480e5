/*
 * Cuts up and compares the addresses met during sign-in. OriginOf reduces an address to scheme,
 * host and explicit port, and PathAtIntercept compares two such origins before it hands out the
 * rest of the address. The functions keep no state between calls.
 */
#include "ui/sign_in_redirect.h"

#include "platform/http/url_parts.h"

namespace sign_in_redirect {
namespace {

constexpr std::string_view kSchemeSeparator = "://";
constexpr std::string_view kSecretParameters[] = {"device_token=", "code="};

// The end of the authority of an address whose scheme ends at `separator`.
size_t AuthorityEnd(std::string_view url, size_t separator) {
  // The search starts behind "://", so the separator's own slashes do not end the authority.
  const size_t end = url.find_first_of("/?#", separator + kSchemeSeparator.size());
  return end == std::string_view::npos ? url.size() : end;
}

}  // namespace

std::string OriginOf(std::string_view url) {
  const size_t separator = url.find(kSchemeSeparator);
  if (separator == std::string_view::npos || separator == 0) return "";
  const size_t end = AuthorityEnd(url, separator);
  // The cast keeps bytes above 127 from counting as negative, and so as blanks, where char is
  // signed.
  for (char c : url.substr(separator, end - separator)) {
    if (c == '@' || c == '\\' || static_cast<unsigned char>(c) <= ' ') return "";
  }
  const platform::UrlParts parts = platform::SplitUrl(url.substr(0, end));
  if (parts.host.empty()) return "";
  std::string port = parts.port;
  // With the default filled in, https without a port and https with port 443 give the same origin.
  if (port.empty()) port = parts.scheme == "https" ? "443" : parts.scheme == "http" ? "80" : "";
  for (char c : port) {
    if (c < '0' || c > '9') return "";
  }
  return parts.scheme + "://" + parts.host + ":" + port;
}

std::optional<std::string> PathAtIntercept(std::string_view url, std::string_view intercept) {
  const std::string origin = OriginOf(url);
  // Two unreadable addresses would both give "" and compare equal, hence the test for empty first.
  if (origin.empty() || origin != OriginOf(intercept)) return std::nullopt;
  return std::string(url.substr(AuthorityEnd(url, url.find(kSchemeSeparator))));
}

std::string ValueAfter(std::string_view text, std::string_view marker) {
  const size_t at = text.find(marker);
  if (at == std::string_view::npos) return "";
  const std::string_view value = text.substr(at + marker.size());
  return std::string(value.substr(0, value.find('&')));
}

std::string Loggable(std::string_view url) {
  std::string text(url);
  for (std::string_view name : kSecretParameters) {
    // The name stays and the search resumes behind it: "code=abc&x=1" becomes "code=&x=1".
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
      at += name.size();
      const size_t end = text.find_first_of("&#", at);
      text.erase(at, end == std::string::npos ? std::string::npos : end - at);
    }
  }
  return text;
}

std::string SchemeAndHost(std::string_view url) {
  const platform::UrlParts parts = platform::SplitUrl(url);
  return parts.scheme + "://" + parts.host;
}

}  // namespace sign_in_redirect
