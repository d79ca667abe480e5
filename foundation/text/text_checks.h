#ifndef FOUNDATION_TEXT_TEXT_CHECKS_H_
#define FOUNDATION_TEXT_TEXT_CHECKS_H_

// Byte-level checks of text shared by the program and its tools (header-only, so the tools need
// no library for them). Thread safety: no state; any thread.

#include <cstddef>
#include <string_view>

namespace text_checks {

// The value of one hexadecimal digit of either case; -1 for any other byte.
inline int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code point of the strict UTF-8 sequence at `index`, which then moves past it. False,
// with `index` unchanged, for a stray or missing continuation byte, an overlong form, a
// surrogate or a value above U+10FFFF.
inline bool DecodeUTF8Sequence(std::string_view text, size_t& index, char32_t& point) {
  const auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte(index);
  size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead < 0x80) {
    point = lead;
    ++index;
    return true;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return false;
  }
  if (text.size() - index < length) return false;
  for (size_t k = 1; k < length; ++k) {
    const unsigned char c = byte(index + k);
    if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return false;
    point = (point << 6) | (c & 0x3F);
  }
  index += length;
  return true;
}

// Strict UTF-8 throughout.
inline bool IsValidUTF8(std::string_view text) {
  char32_t point = 0;
  for (size_t index = 0; index < text.size();) {
    if (!DecodeUTF8Sequence(text, index, point)) return false;
  }
  return true;
}

// Length of the line break at `index`, 0 when there is none: the ASCII ones (line feed,
// carriage return, vertical tab, form feed) and the UTF-8 NEL, LINE SEPARATOR and PARAGRAPH
// SEPARATOR, which text views also break lines at.
inline size_t LineBreakLengthAt(std::string_view text, size_t index) {
  const auto byte = [&](size_t offset) {
    return index + offset < text.size() ? static_cast<unsigned char>(text[index + offset]) : 0;
  };
  const unsigned char c = byte(0);
  if (c == '\n' || c == '\r' || c == '\v' || c == '\f') return 1;
  if (c == 0xc2 && byte(1) == 0x85) return 2;
  if (c == 0xe2 && byte(1) == 0x80 && (byte(2) == 0xa8 || byte(2) == 0xa9)) return 3;
  return 0;
}

inline bool HoldsLineBreak(std::string_view text) {
  for (size_t index = 0; index < text.size(); ++index) {
    if (LineBreakLengthAt(text, index) != 0) return true;
  }
  return false;
}

}  // namespace text_checks

#endif  // FOUNDATION_TEXT_TEXT_CHECKS_H_
