#ifndef PLATFORM_HTTP_URL_PARTS_H_
#define PLATFORM_HTTP_URL_PARTS_H_

#include <string>
#include <string_view>

namespace platform {

// The pieces of an absolute URL that routing decisions need. Scheme and host are lower-cased;
// an IPv6 host loses its brackets; user information is dropped.
struct UrlParts {
  std::string scheme;     // empty when the text has no "://"
  std::string authority;  // host and port as written, without user information
  std::string host;
  std::string port;  // as written; empty when none
};

UrlParts SplitUrl(std::string_view url);

// Whether the HTTP library can parse `url` as an absolute URL (any scheme).
bool IsWellFormedUrl(const std::string& url);

// `reference` (a redirect's "Location": absolute, or relative to `base`) as an absolute URL.
// False when either does not parse.
bool ResolveUrlReference(const std::string& base, const std::string& reference,
                         std::string& resolved);

// "localhost", 127.0.0.0/8 and ::1.
bool IsLoopbackHost(std::string_view host);

}  // namespace platform

#endif  // PLATFORM_HTTP_URL_PARTS_H_
