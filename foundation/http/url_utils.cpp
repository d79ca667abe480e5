/*
 * Builds and extends URLs as plain text and hands finished ones to the desktop's opener.
 */
#include "foundation/http/url_utils.h"

#include "foundation/text/string_utils.h"
#include "platform/desktop/url_opener.h"

std::string AppendQueryParameters(const std::string& url,
                                  const std::map<std::string, std::string>& parameters) {
  const size_t hash = url.find('#');
  std::string result = url.substr(0, hash);
  const std::string fragment = hash == std::string::npos ? "" : url.substr(hash);
  std::map<std::string, std::string> existing;
  ParseQueryString(result, existing);
  // The parsed pairs only decide the first separator. Keys are not compared, so adding a=1 to
  // "?a=1" gives "?a=1&a=1".
  bool first = existing.empty();
  for (const auto& [key, value] : parameters) {
    result += first ? "?" : "&";
    result += key + "=" + value;
    first = false;
  }
  return result + fragment;
}

bool OpenURLInDefaultBrowser(const std::string& url, bool addProductParameters) {
  if (url.empty()) return false;
  const std::string target =
      addProductParameters ? AppendQueryParameters(url, {{"mv", "product"}, {"mv2", "zovc"}}) : url;
  platform::OpenUrlInBrowser(target);
  return true;
}

bool IsTranslatedPlatformSupported() { return true; }

std::string FileUrlForPath(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (const char c : path) {
    // As a signed char, a byte from 0x80 up would be negative and pass the <= 0x20 test; unsigned,
    // UTF-8 bytes stay unescaped.
    const auto byte = static_cast<unsigned char>(c);
    // Escaping "%" itself keeps a file name containing "%20" from being read as a space. A space,
    // 0x20, becomes "%20" from its two half-bytes.
    if (c == '%' || c == '?' || c == '#' || byte <= 0x20 || byte == 0x7f) {
      url += '%';
      url += kHex[byte >> 4];
      url += kHex[byte & 0x0f];
    } else {
      url += c;
    }
  }
  return url;
}
