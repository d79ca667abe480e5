#ifndef FOUNDATION_TEXT_STRING_UTILS_H_
#define FOUNDATION_TEXT_STRING_UTILS_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tarvo {
class Logger;
}

// Text is UTF-8 everywhere, and so is the platform's string type, so the conversion pairs copy
// bytes. Numbers are formatted and parsed without the process locale: a GTK program calls
// setlocale, and "%f" would then print a decimal comma.
// Thread safety: no state; every function may run on any thread.
class StringUtils {
 public:
  static bool utilConvertToUTF8(const std::string& platformText, std::string& utf8Text);
  static bool utilConvertFromUTF8(const std::string& utf8Text, std::string& platformText);

  // atoi / atoll: leading blanks skipped, optional sign, digits up to the first other
  // character, 0 when there are none. Out-of-range values saturate.
  static int32_t utilUTF8StringToInt(const std::string& text);
  static int32_t utilStringToInt(const std::string& text);
  static int64_t utilStringToInt64(const std::string& text);
  // Hexadecimal after a leading "0x" or "0X", decimal otherwise, read as a stream reads an
  // unsigned 64-bit number; 0 when no digit can be read.
  static uint64_t utilStringToULong(const std::string& text);

  static bool utilIntToString(int32_t value, std::string& text);
  static bool utilInt64ToString(int64_t value, std::string& text);
  // Fixed notation with six decimals, as "%f" in the C locale.
  static bool utilDoubleToString(std::string& text, double value);

  // A random version-4 UUID: 36 upper-case hex digits in groups 8-4-4-4-12, no braces. False
  // only when the kernel's random source fails.
  static bool utilCreateGUID(std::string& guid);
  // "Error <n> <system text>"; an error number of -1 means the current errno.
  static const std::string& utilErrnoToString(std::string& text, int errorNumber = -1);

  // Appends the Base64 text (RFC 4648, padded, no line breaks) of `length` bytes to `text`.
  static bool utilEncodeDataInBase64(const void* data, int32_t length, std::string& text,
                                     tarvo::Logger* logger = nullptr);
  // Decodes the NUL-terminated `text`; `length` only has to be non-zero. Sets `size` to the
  // number of bytes and, when `buffer` is given, replaces its content with them.
  static bool utilDecodeBase64Data(const char* text, int32_t length,
                                   std::vector<unsigned char>* buffer, int32_t& size,
                                   tarvo::Logger* logger = nullptr);

  // Percent-encodes every byte except ASCII letters, digits and "-._~!*'()". False, with the
  // text unchanged, when it is not valid UTF-8.
  static bool utilURLEncode(std::string& text);
  // False, with the text unchanged, for a malformed escape or a result that is not UTF-8.
  static bool utilURLDecode(std::string& text);
};

std::string ToUTF8(const std::string& platformText);
std::string FromUTF8(const std::string& utf8Text);

std::string IntToString(int32_t value);
std::string IntToUTF8String(int32_t value);
std::string LongToString(int64_t value);

// The most a gzip stream may inflate to unless a caller says otherwise.
inline constexpr size_t kGunzipDefaultMaxOutput = 64u << 20;

// True only for a gzip stream that ends cleanly within `maxOutput` bytes; otherwise false with
// an empty output, and `*overLimit` (when given) tells whether the limit was the reason.
bool GunzipString(const std::string& input, std::string& output,
                  size_t maxOutput = kGunzipDefaultMaxOutput, bool* overLimit = nullptr);

// Replaced text is never searched again. An empty search text changes nothing.
void ReplaceAllOccurrences(std::string& text, const std::string& search,
                           const std::string& replacement);
// Every piece is kept, empty ones included; an empty text gives no pieces. An empty separator
// gives the whole text as one piece.
size_t SplitString(std::vector<std::string>& pieces, const std::string& text,
                   const std::string& separator);
std::string JoinStrings(const std::vector<std::string>& pieces, const std::string& separator);
// ASCII letters only; other bytes, UTF-8 sequences included, stay as they are.
std::string ToLowerCase(const std::string& text);
std::string ToUpperCase(const std::string& text);
// Adds each "key=value" pair after the first "?" to `parameters`, without percent-decoding.
// False only for an empty text.
bool ParseQueryString(const std::string& text, std::map<std::string, std::string>& parameters);
// "key:number", then "," and the old list when it was not empty.
void PrependKeyNumberToList(const std::string& key, int32_t number, std::string& list);

#endif  // FOUNDATION_TEXT_STRING_UTILS_H_
