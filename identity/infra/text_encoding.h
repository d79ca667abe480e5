#ifndef IDENTITY_INFRA_TEXT_ENCODING_H_
#define IDENTITY_INFRA_TEXT_ENCODING_H_

#include <cstdint>
#include <string>
#include <string_view>

// Digests, Base64 and the form encoding of the identity library. No state; any thread.
namespace zelvo::kor::internal {

// Digest algorithms of GetHashHexString.
inline constexpr int32_t kHashSha1 = 0;
inline constexpr int32_t kHashSha256 = 1;
inline constexpr int32_t kHashSha512 = 2;

// The digest of `input` as lower-case hexadecimal (40, 64 or 128 characters). False, with `out`
// unchanged, for an empty input or an unknown algorithm.
bool GetHashHexString(int32_t algorithm, std::string_view input, std::string& out);

// Standard Base64 with "=" padding and no line breaks; a length of 0 or less gives "".
std::string Base64Encode(const void* data, int32_t length);
std::string Base64Encode(std::string_view bytes);

// Tolerant Base64: padding may be left out (a last lone character is ignored), "-" and "_"
// stand for "+" and "/" so URL-safe tokens decode as they are, and any other byte counts as 0.
// Empty for one character, or for padded text whose length is not a multiple of 4.
std::string Base64Decode(std::string_view text);

// Appends the form encoding of `input` (up to its first zero byte) to `out`: letters, digits
// and "-._~" stay, a blank becomes "+", every other byte "%" and two lower-case hex digits.
// Always true.
bool FormUrlEncode(const char* input, std::string& out);

// The same encoding of a text object appended to `out`; an empty input empties `out`.
void UrlEncode(std::string_view input, std::string& out);

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_INFRA_TEXT_ENCODING_H_
