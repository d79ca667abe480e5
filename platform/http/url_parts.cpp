/*
 * Cuts URLs into scheme, authority, host and port by plain text search, and leaves validation and
 * the resolving of relative references to libcurl's URL parser. SplitUrl reports no errors, so a
 * caller that needs a valid URL has to ask IsWellFormedUrl as well.
 */
#include "platform/http/url_parts.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace platform {
namespace {

struct UrlHandleDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

std::string Lower(std::string_view text) {
  std::string lower(text);
  // The lambda takes unsigned char because std::tolower is undefined for the negative values a
  // plain char can hold.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

bool IsDottedIPv4(std::string_view host) {
  int parts = 0;
  size_t start = 0;
  while (start <= host.size()) {
    const size_t dot = std::min(host.find('.', start), host.size());
    const std::string_view piece = host.substr(start, dot - start);
    if (piece.empty() || piece.size() > 3) return false;
    int value = 0;
    for (char c : piece) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
    ++parts;
    // After the last piece dot equals host.size(), so start passes the end and the loop stops. A
    // trailing dot leaves start at the size instead, and the empty piece is refused.
    start = dot + 1;
  }
  return parts == 4;
}

}  // namespace

UrlParts SplitUrl(std::string_view url) {
  UrlParts parts;
  std::string_view rest = url;
  if (const size_t separator = url.find("://"); separator != std::string_view::npos) {
    parts.scheme = Lower(url.substr(0, separator));
    rest = url.substr(separator + 3);
  }
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  parts.authority = std::string(authority);
  std::string_view host = authority;
  if (authority.starts_with('[')) {
    // For [::1]:8080 close is 4, which gives host ::1 and port 8080. Without a closing bracket the
    // host is all that follows the opening one and the port stays empty.
    const size_t close = authority.find(']');
    host =
        authority.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    if (close != std::string_view::npos && authority.substr(close + 1).starts_with(':')) {
      parts.port = std::string(authority.substr(close + 2));
    }
  } else if (const size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    parts.port = std::string(authority.substr(colon + 1));
  }
  parts.host = Lower(host);
  return parts;
}

bool IsLoopbackHost(std::string_view host) {
  const std::string lower = Lower(host);
  if (lower == "localhost" || lower == "::1") return true;
  return lower.starts_with("127.") && IsDottedIPv4(lower);
}

bool IsWellFormedUrl(const std::string& url) {
  const UrlHandle handle(curl_url());
  return handle && curl_url_set(handle.get(), CURLUPART_URL, url.c_str(),
                                CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
}

bool ResolveUrlReference(const std::string& base, const std::string& reference,
                         std::string& resolved) {
  // A URL set on a handle that already holds one is resolved against it, so base has to go in
  // before reference.
  const UrlHandle handle(curl_url());
  if (!handle ||
      curl_url_set(handle.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
          CURLUE_OK ||
      curl_url_set(handle.get(), CURLUPART_URL, reference.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
          CURLUE_OK) {
    return false;
  }
  char* text = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || text == nullptr) {
    return false;
  }
  // Assigned only after each step has succeeded, so a failure leaves the caller's string as it
  // was.
  resolved = text;
  curl_free(text);
  return true;
}

}  // namespace platform
