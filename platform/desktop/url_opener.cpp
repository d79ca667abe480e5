/*
 * Hands web addresses and local files to the desktop's opener tool. Web addresses are filtered and
 * passed on unchanged, while file URLs are first turned into a decoded path that must exist. Both
 * end in the same start call, which takes the tool's location from the platform settings and
 * reports whether its exec succeeded.
 */
#include "platform/desktop/url_opener.h"

#include <strings.h>
#include <sys/stat.h>

#include <string_view>

#include "platform/desktop/detached_start.h"
#include "platform/http/url_parts.h"
#include "platform/settings/platform_settings.h"

namespace platform {
namespace {

// The value of one hexadecimal digit in either case, or -1 for another character.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The local path a file URL names; empty for another URL, a host other than "localhost", a
// malformed escape or a NUL byte.
std::string LocalPathOfFileUrl(const std::string& url) {
  if (SplitUrl(url).scheme != "file") return "";
  std::string_view rest = std::string_view(url).substr(url.find("://") + 3);
  // The cut comes before decoding, so an escaped question mark stays in the path: "/a%3Fb?x" gives
  // "/a?b".
  rest = rest.substr(0, rest.find_first_of("?#"));
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return "";
  const std::string_view host = rest.substr(0, slash);
  // The length is compared first because strncasecmp looks at nine characters at most and would
  // accept "localhostx".
  if (!host.empty() && (host.size() != 9 || strncasecmp(host.data(), "localhost", 9) != 0)) {
    return "";
  }
  std::string path;
  for (size_t i = slash; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '%') {
      // Both digits must lie inside the text: "/a%2" is refused, while in "%20" the digits 2 and 0
      // give 32, a blank.
      const int high = i + 2 < rest.size() ? HexValue(rest[i + 1]) : -1;
      const int low = i + 2 < rest.size() ? HexValue(rest[i + 2]) : -1;
      if (high < 0 || low < 0) return "";
      c = static_cast<char>(high * 16 + low);
      // Skips the two digits; the loop's own step moves past the percent sign.
      i += 2;
    }
    // A NUL would end the path early in stat and exec, which would then act on a shorter path.
    if (c == '\0') return "";
    path += c;
  }
  return path;
}

// Starts the opener tool with `argument`; true once its exec succeeded.
bool StartOpener(const std::string& argument) {
  const auto& tools = GetPlatformSettings().toolPaths;
  const auto found = tools.find("xdg-open");
  return found != tools.end() && StartDetached(found->second, {argument});
}

}  // namespace

bool IsBrowserUrl(const std::string& url) {
  for (unsigned char c : url) {
    // Unlike IsWebAddress, this also refuses the blank, 0x20.
    if (c <= 0x20 || c == 0x7f) return false;
  }
  const UrlParts parts = SplitUrl(url);
  return (parts.scheme == "http" || parts.scheme == "https") && !parts.host.empty();
}

bool OpenUrlInBrowser(const std::string& url) {
  return IsBrowserUrl(url) && StartOpener(url);
}

bool OpenFileUrl(const std::string& url) {
  const std::string path = LocalPathOfFileUrl(url);
  struct stat info;
  // The path begins with a slash, so the tool cannot take it for an option.
  return !path.empty() && stat(path.c_str(), &info) == 0 && StartOpener(path);
}

}  // namespace platform
