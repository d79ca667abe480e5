#ifndef FOUNDATION_TEXT_BASE64_H_
#define FOUNDATION_TEXT_BASE64_H_

#include <array>
#include <cstddef>
#include <cstdint>

namespace base64_internal {

inline constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Position in the alphabet; every other byte, "=" included, counts 0.
inline constexpr std::array<uint8_t, 256> kValues = [] {
  std::array<uint8_t, 256> values{};
  for (uint8_t i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = i;
  return values;
}();

// Bytes outside "+", "/" and the range "0".."z" are separators and skipped.
constexpr bool IsCounted(char c) { return c == '+' || c == '/' || (c >= '0' && c <= 'z'); }

}  // namespace base64_internal

// Decodes the characters in [first, last) and hands the bytes to `out` one by one. `ok` is
// cleared, and decoding stops, for a group that starts with padding, a third "=" without a
// fourth, or characters that end in the middle of a group. Padding in the middle of the text
// ends only its own group.
template <typename InputIt, typename OutputIt>
OutputIt Base64Decode(InputIt first, InputIt last, OutputIt out, bool& ok) {
  using base64_internal::kValues;
  ok = true;
  std::array<char, 4> group{};
  size_t count = 0;
  for (; first != last; ++first) {
    const char c = static_cast<char>(*first);
    if (!base64_internal::IsCounted(c)) continue;
    group[count++] = c;
    if (count < group.size()) continue;
    count = 0;
    if (group[0] == '=' || group[1] == '=' || (group[2] == '=' && group[3] != '=')) {
      ok = false;
      return out;
    }
    uint32_t bits = 0;
    for (char g : group) bits = (bits << 6) | kValues[static_cast<unsigned char>(g)];
    *out++ = static_cast<unsigned char>(bits >> 16);
    if (group[2] == '=') continue;
    *out++ = static_cast<unsigned char>(bits >> 8);
    if (group[3] == '=') continue;
    *out++ = static_cast<unsigned char>(bits);
  }
  if (count != 0) ok = false;
  return out;
}

#endif  // FOUNDATION_TEXT_BASE64_H_
