/*
 * Converts between raw bytes and Base64 text, three bytes to four characters at a time, for the
 * data values of property lists. Encoding appends to the caller's string; decoding strips white
 * space first and then checks each group of four.
 */
#include "platform/bundle/plist_base64.h"

namespace platform {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int DigitValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// The bytes 00 01 02 FE FF give "AAEC" for the first three and "/v8=" for the last two, where the
// absent third byte counts as zero bits and its digit is written as "=".
void AppendBase64(std::string_view bytes, std::string& text) {
  text.reserve(text.size() + (bytes.size() + 2) / 3 * 4);
  // Going through uint8_t keeps bytes from 0x80 up from sign-extending over the rest of the group.
  const auto byte = [&](size_t at) { return uint32_t{static_cast<uint8_t>(bytes[at])}; };
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t left = bytes.size() - i;
    const uint32_t group =
        (byte(i) << 16) | (left > 1 ? byte(i + 1) << 8 : 0) | (left > 2 ? byte(i + 2) : 0);
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += left > 1 ? kAlphabet[(group >> 6) & 63] : '=';
    text += left > 2 ? kAlphabet[group & 63] : '=';
  }
}

std::string EncodePlistData(const PlistData& bytes) {
  std::string text;
  AppendBase64(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), text);
  return text;
}

bool DecodePlistData(std::string_view text, PlistData& bytes) {
  std::string digits;
  for (char c : text) {
    if (!IsSpace(c)) digits += c;
  }
  // Empty or all-blank text passes and decodes to no bytes.
  if (digits.size() % 4 != 0) return false;
  PlistData decoded;
  decoded.reserve(digits.size() / 4 * 3);
  for (size_t i = 0; i < digits.size(); i += 4) {
    const bool last = i + 4 == digits.size();
    int values[4];
    int padding = 0;
    for (int j = 0; j < 4; ++j) {
      const char c = digits[i + j];
      // Elsewhere '=' falls through to DigitValue, which returns -1, so "A=AA" is rejected.
      if (c == '=' && last && j >= 2) {
        values[j] = 0;
        ++padding;
        continue;
      }
      if (padding > 0) return false;  // a digit after padding
      values[j] = DigitValue(c);
      if (values[j] < 0) return false;
    }
    const uint32_t group = (uint32_t(values[0]) << 18) | (uint32_t(values[1]) << 12) |
                           (uint32_t(values[2]) << 6) | uint32_t(values[3]);
    decoded.push_back(static_cast<uint8_t>(group >> 16));
    // Two padding signs leave one byte and one leaves two: "AA==" is a single zero byte.
    if (padding < 2) decoded.push_back(static_cast<uint8_t>(group >> 8));
    if (padding < 1) decoded.push_back(static_cast<uint8_t>(group));
  }
  // Assigned once all groups have passed, so a failed decode leaves the caller's bytes as they
  // were.
  bytes = std::move(decoded);
  return true;
}

}  // namespace platform
