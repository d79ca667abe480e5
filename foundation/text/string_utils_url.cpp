/*
 * Percent-encodes a string in place and turns it back. Each direction builds its result in a
 * second string and moves it into `text` only after the last check, so a refusal changes nothing.
 * UTF-8 is checked before encoding but after decoding, when the real bytes are known.
 */
#include "foundation/text/string_utils.h"

#include <cstring>
#include <string_view>

#include "foundation/text/text_checks.h"

namespace {

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         (c != '\0' && std::strchr("-._~!*'()", c) != nullptr);
}

}  // namespace

bool StringUtils::utilURLEncode(std::string& text) {
  if (!text_checks::IsValidUTF8(text)) return false;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size() * 3);
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (IsUnreserved(byte)) {
      encoded.push_back(c);
    } else {
      encoded.push_back('%');
      encoded.push_back(kHex[byte >> 4]);
      encoded.push_back(kHex[byte & 0x0F]);
    }
  }
  text = std::move(encoded);
  return true;
}

bool StringUtils::utilURLDecode(std::string& text) {
  if (text.empty()) return true;
  std::string decoded;
  decoded.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded.push_back(text[i]);
      continue;
    }
    // An escape needs three bytes, counting the "%".
    if (text.size() - i < 3) return false;
    const int high = text_checks::HexDigitValue(text[i + 1]);
    const int low = text_checks::HexDigitValue(text[i + 2]);
    if (high < 0 || low < 0) return false;
    decoded.push_back(static_cast<char>((high << 4) | low));
    // The loop's own increment passes the third byte.
    i += 2;
  }
  if (!text_checks::IsValidUTF8(decoded)) return false;
  text = std::move(decoded);
  return true;
}
