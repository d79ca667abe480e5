/*
 * Turns bytes into text forms: hexadecimal digests by Crypto++, Base64 in both directions and form
 * encoding. The functions share constant tables only, and the decoding table is built from the
 * encoding alphabet at compile time, so the two can't disagree. Refused input shows as false or an
 * empty string, not as an exception. Both form encoders go through AppendFormEncoded and differ in
 * how they treat empty input.
 */
#include "identity/infra/text_encoding.h"

#include <cryptopp/sha.h>

#include <array>
#include <cstring>
#include <vector>

namespace zelvo::kor::internal {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Both alphabets: "+" and "-" are 62, "/" and "_" 63; every other byte 0.
constexpr std::array<uint8_t, 256> kBase64Values = [] {
  // Starting from zeros makes a foreign byte decode like "A", so the decoder has no error case for
  // one.
  std::array<uint8_t, 256> values{};
  for (uint8_t i = 0; i < 64; ++i) values[static_cast<unsigned char>(kBase64Alphabet[i])] = i;
  values['-'] = 62;
  values['_'] = 63;
  return values;
}();

// The hash class sets the size: SHA-1's 20 bytes give 40 characters, the high half of a byte
// first, so 0xa9 becomes "a9".
template <typename Hash>
std::string HexDigest(std::string_view input) {
  std::array<CryptoPP::byte, Hash::DIGESTSIZE> digest{};
  Hash().CalculateDigest(digest.data(), reinterpret_cast<const CryptoPP::byte*>(input.data()),
                         input.size());
  std::string hex;
  hex.reserve(digest.size() * 2);
  for (CryptoPP::byte b : digest) {
    hex.push_back(kHexDigits[b >> 4]);
    hex.push_back(kHexDigits[b & 0x0f]);
  }
  return hex;
}

bool KeptAsIs(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '.' || c == '_' || c == '~';
}

void AppendFormEncoded(std::string_view input, std::string& out) {
  for (char ch : input) {
    // Unsigned, because a negative char would shift to a negative index into kHexDigits; 0xc3 must
    // give 12 and 3, thus "%c3".
    const auto c = static_cast<unsigned char>(ch);
    if (KeptAsIs(c)) {
      out.push_back(ch);
    } else if (c == ' ') {
      // No clash with a real plus sign, which is not kept as it is and comes out as "%2b".
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHexDigits[c >> 4]);
      out.push_back(kHexDigits[c & 0x0f]);
    }
  }
}

}  // namespace

bool GetHashHexString(int32_t algorithm, std::string_view input, std::string& out) {
  if (input.empty()) return false;
  switch (algorithm) {
    case kHashSha1: out = HexDigest<CryptoPP::SHA1>(input); return true;
    case kHashSha256: out = HexDigest<CryptoPP::SHA256>(input); return true;
    case kHashSha512: out = HexDigest<CryptoPP::SHA512>(input); return true;
    default: return false;
  }
}

std::string Base64Encode(const void* data, int32_t length) {
  if (data == nullptr || length <= 0) return {};
  const auto* bytes = static_cast<const unsigned char*>(data);
  const size_t size = static_cast<size_t>(length);
  std::string text;
  text.reserve((size + 2) / 3 * 4);
  for (size_t i = 0; i < size; i += 3) {
    // Bytes missing from the last group count as zero bits, and their characters become "=": "fo"
    // is 0x666f00, whose 6-bit values 25, 38 and 60 give "Zm8", followed by "=".
    const size_t left = size - i;
    uint32_t group = static_cast<uint32_t>(bytes[i]) << 16;
    if (left > 1) group |= static_cast<uint32_t>(bytes[i + 1]) << 8;
    if (left > 2) group |= bytes[i + 2];
    text.push_back(kBase64Alphabet[(group >> 18) & 0x3f]);
    text.push_back(kBase64Alphabet[(group >> 12) & 0x3f]);
    text.push_back(left > 1 ? kBase64Alphabet[(group >> 6) & 0x3f] : '=');
    text.push_back(left > 2 ? kBase64Alphabet[group & 0x3f] : '=');
  }
  return text;
}

std::string Base64Encode(std::string_view bytes) {
  // A larger size would not fit the int32_t length.
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) return {};
  return Base64Encode(bytes.data(), static_cast<int32_t>(bytes.size()));
}

std::string Base64Decode(std::string_view text) {
  size_t n = text.size();
  // This also keeps text[n - 2] below inside the text.
  if (n <= 1) return {};
  size_t padding = 0;
  if (text[n - 1] == '=') ++padding;
  if (text[n - 2] == '=') ++padding;
  // Only the characters before the padding are read; a missing "=" is as good as a present one.
  size_t dataChars = n - padding;
  if (padding == 0) {
    switch (n % 4) {
      // One character carries 6 bits, too few for a byte. A remainder of 2 or 3 instead sets the
      // padding that was left out, which is what lets the final group below be decoded.
      case 1: dataChars = n - 1; break;
      case 2: padding = 2; break;
      case 3: padding = 1; break;
      default: break;
    }
  } else if (n % 4 != 0) {
    // Padding that is present must complete the length: "Zg=" has 3 characters and gives an empty
    // result.
    return {};
  }
  auto value = [&](size_t i) -> uint32_t {
    return kBase64Values[static_cast<unsigned char>(text[i])];
  };
  std::vector<char> bytes;
  bytes.reserve(dataChars / 4 * 3 + 2);
  size_t i = 0;
  for (; i + 4 <= dataChars; i += 4) {
    const uint32_t group = value(i) << 18 | value(i + 1) << 12 | value(i + 2) << 6 | value(i + 3);
    bytes.push_back(static_cast<char>(group >> 16));
    bytes.push_back(static_cast<char>(group >> 8));
    bytes.push_back(static_cast<char>(group));
  }
  if (padding > 0) {
    // The final group: 3 characters give 2 bytes, 2 characters give 1.
    const size_t rest = dataChars - i;
    if (rest >= 2) {
      // For "Zg" the group is 25 << 18 | 32 << 12 = 0x660000, whose top byte is "f".
      uint32_t group = value(i) << 18 | value(i + 1) << 12;
      if (rest >= 3) group |= value(i + 2) << 6;
      bytes.push_back(static_cast<char>(group >> 16));
      if (rest >= 3) bytes.push_back(static_cast<char>(group >> 8));
    }
  }
  return std::string(bytes.begin(), bytes.end());
}

bool FormUrlEncode(const char* input, std::string& out) {
  // Null adds nothing, and strlen is what ends the input at its first zero byte.
  if (input != nullptr) AppendFormEncoded(std::string_view(input, std::strlen(input)), out);
  return true;
}

void UrlEncode(std::string_view input, std::string& out) {
  // Without this branch an empty input would leave the old text in place, as it does in
  // FormUrlEncode.
  if (input.empty()) {
    out.clear();
    return;
  }
  AppendFormEncoded(input, out);
}

}  // namespace zelvo::kor::internal
