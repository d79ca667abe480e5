/*
 * Converts numbers, error codes and random identifiers to text, parses numbers, and replaces,
 * splits, joins and changes the case of strings. Parsing goes through LeadingDigits, which
 * saturates on overflow and gives 0 without digits, so callers get a number for every input.
 * Integers are written by FormatInt. Platform text is treated as UTF-8 already, which makes those
 * conversions plain copies. ParseQueryString builds on SplitString and depends on its rules for
 * empty pieces.
 */
#include "foundation/text/string_utils.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>

namespace {

// A fixed set, so setlocale cannot change what parsing skips; unlike isspace, it also takes
// negative char values.
bool IsCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view SkipBlanks(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && IsCSpace(text[start])) ++start;
  return text.substr(start);
}

struct Digits {
  uint64_t value = 0;  // 0 without digits, the largest value on overflow
  bool overflow = false;
};

// Reads the digits at the start of `text` in `base`.
Digits LeadingDigits(std::string_view text, int base) {
  Digits digits;
  // For an unsigned value from_chars accepts neither blanks nor a sign, so either one at the start
  // counts as no digits.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), digits.value, base);
  digits.overflow = error == std::errc::result_out_of_range;
  // On overflow from_chars leaves the value untouched, so the largest one is put in here.
  if (digits.overflow) digits.value = std::numeric_limits<uint64_t>::max();
  if (end == text.data()) digits.value = 0;
  return digits;
}

// atoi/atoll semantics with saturation instead of undefined behaviour on overflow.
int64_t ParseSigned(std::string_view text, int64_t min, int64_t max) {
  text = SkipBlanks(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  uint64_t magnitude = LeadingDigits(text, 10).value;
  if (negative) {
    // Negating the smallest int64_t would overflow, so 1 is added before the negation and again
    // after it: -2147483648 gives 2147483647 + 1 = 2147483648.
    uint64_t limit = static_cast<uint64_t>(-(min + 1)) + 1;
    // Magnitudes from the limit up return `min` at once, so the negation sees only values that
    // fit: "-3000000000" read as int32_t gives -2147483648.
    return magnitude >= limit ? min : -static_cast<int64_t>(magnitude);
  }
  return magnitude >= static_cast<uint64_t>(max) ? max : static_cast<int64_t>(magnitude);
}

template <typename Int>
std::string FormatInt(Int value) {
  // The longest 64-bit number takes 20 characters with its sign, so to_chars cannot run out of
  // room.
  std::array<char, 24> buffer{};
  auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), result.ptr);
}

// strerror_r is the XSI form (int) or the GNU form (char*) depending on the library.
[[maybe_unused]] const char* StrerrorText(int result, const char* buffer) {
  return result == 0 ? buffer : "Unknown error";
}
// The GNU form may return a fixed text and leave the buffer unused, so only the returned pointer
// counts. The type of the strerror_r result selects the overload.
[[maybe_unused]] const char* StrerrorText(const char* result, const char*) { return result; }

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool StringUtils::utilConvertToUTF8(const std::string& platformText, std::string& utf8Text) {
  utf8Text = platformText;
  return true;
}

bool StringUtils::utilConvertFromUTF8(const std::string& utf8Text, std::string& platformText) {
  platformText = utf8Text;
  return true;
}

int32_t StringUtils::utilUTF8StringToInt(const std::string& text) { return utilStringToInt(text); }

int32_t StringUtils::utilStringToInt(const std::string& text) {
  return static_cast<int32_t>(ParseSigned(text, std::numeric_limits<int32_t>::min(),
                                          std::numeric_limits<int32_t>::max()));
}

int64_t StringUtils::utilStringToInt64(const std::string& text) {
  return ParseSigned(text, std::numeric_limits<int64_t>::min(),
                     std::numeric_limits<int64_t>::max());
}

uint64_t StringUtils::utilStringToULong(const std::string& text) {
  std::string_view view(text);
  // The prefix counts only at the very start: "0x1F" gives 31, but " 0x1F" takes the decimal path
  // and gives 0.
  if (view.size() >= 2 && view[0] == '0' && (view[1] == 'x' || view[1] == 'X')) {
    return LeadingDigits(view.substr(2), 16).value;
  }
  // A stream reads an unsigned number with an optional sign and negates a "-" value modulo 2^64.
  view = SkipBlanks(view);
  bool negative = false;
  if (!view.empty() && (view[0] == '+' || view[0] == '-')) {
    negative = view[0] == '-';
    view.remove_prefix(1);
  }
  Digits digits = LeadingDigits(view, 10);
  // Overflow goes first: "-99999999999999999999" gives the largest value, while "-5" wraps to
  // 18446744073709551611.
  if (digits.overflow || !negative) return digits.value;
  return 0 - digits.value;
}

bool StringUtils::utilIntToString(int32_t value, std::string& text) {
  text = FormatInt(value);
  return true;
}

bool StringUtils::utilInt64ToString(int64_t value, std::string& text) {
  text = FormatInt(value);
  return true;
}

bool StringUtils::utilDoubleToString(std::string& text, double value) {
  // DBL_MAX in fixed notation has 309 integer digits.
  std::array<char, 400> buffer{};
  // A sign, 309 digits, the point and 6 decimals make 317 characters, so the buffer suffices and
  // the error code needs no check. 1.5 gives "1.500000" in any C locale.
  auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                              std::chars_format::fixed, 6);
  text.assign(buffer.data(), result.ptr);
  return true;
}

bool StringUtils::utilCreateGUID(std::string& guid) {
  std::array<unsigned char, 16> bytes{};
  // 16 bytes are well under the 256 that getentropy hands out per call. On failure `guid` keeps
  // its old content.
  if (getentropy(bytes.data(), bytes.size()) != 0) return false;
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before these bytes form groups of 8, 4, 4, 4 and 12 digits, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kHex[bytes[i] >> 4]);
    text.push_back(kHex[bytes[i] & 0x0F]);
  }
  guid = std::move(text);
  return true;
}

const std::string& StringUtils::utilErrnoToString(std::string& text, int errorNumber) {
  // -1 stands for the current errno, read before the calls below can change it.
  if (errorNumber == -1) errorNumber = errno;
  std::array<char, 256> buffer{};
  text = "Error " + FormatInt(errorNumber) + " " +
         StrerrorText(strerror_r(errorNumber, buffer.data(), buffer.size()), buffer.data());
  return text;
}

std::string ToUTF8(const std::string& platformText) { return platformText; }

std::string FromUTF8(const std::string& utf8Text) { return utf8Text; }

std::string IntToString(int32_t value) { return FormatInt(value); }

std::string IntToUTF8String(int32_t value) { return FormatInt(value); }

std::string LongToString(int64_t value) { return FormatInt(value); }

void ReplaceAllOccurrences(std::string& text, const std::string& search,
                           const std::string& replacement) {
  // An empty search text matches at every position, so the loop would not end.
  if (search.empty()) return;
  size_t position = 0;
  while ((position = text.find(search, position)) != std::string::npos) {
    text.replace(position, search.size(), replacement);
    // Going on behind the inserted text keeps it from being searched again: replacing "a" by "aa"
    // turns "aba" into "aabaa".
    position += replacement.size();
  }
}

// Separators side by side or at either end give empty pieces: "a,,b," at "," gives "a", "", "b"
// and "". `pieces` is cleared first, so `text` must not be one of its elements.
size_t SplitString(std::vector<std::string>& pieces, const std::string& text,
                   const std::string& separator) {
  pieces.clear();
  if (text.empty()) return 0;
  // An empty separator would be found again and again without moving on, so the text stays whole.
  if (separator.empty()) {
    pieces.push_back(text);
    return 1;
  }
  size_t start = 0;
  size_t found = 0;
  while ((found = text.find(separator, start)) != std::string::npos) {
    pieces.push_back(text.substr(start, found - start));
    start = found + separator.size();
  }
  pieces.push_back(text.substr(start));
  return pieces.size();
}

// Restores a text that SplitString took apart at the same separator, empty pieces included.
std::string JoinStrings(const std::vector<std::string>& pieces, const std::string& separator) {
  std::string joined;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) joined += separator;
    joined += pieces[i];
  }
  return joined;
}

// Only A to Z change; the bytes of multi-byte UTF-8 characters stay as they are.
std::string ToLowerCase(const std::string& text) {
  std::string result = text;
  for (char& c : result) c = AsciiLower(c);
  return result;
}

std::string ToUpperCase(const std::string& text) {
  std::string result = text;
  for (char& c : result) c = AsciiUpper(c);
  return result;
}

// True says only that `text` was not empty, even if it held no parameters. Entries already in the
// map stay unless a name comes up again; the last value then wins.
bool ParseQueryString(const std::string& text, std::map<std::string, std::string>& parameters) {
  if (text.empty()) return false;
  size_t question = text.find('?');
  if (question == std::string::npos) return true;
  std::vector<std::string> pairs;
  SplitString(pairs, text.substr(question + 1), "&");
  std::vector<std::string> parts;
  for (const std::string& pair : pairs) {
    // "a" without "=" is a single piece and is dropped, while "a=" stores an empty value. Percent
    // escapes are not decoded.
    if (SplitString(parts, pair, "=") >= 2) parameters[parts[0]] = parts[1];
  }
  return true;
}

void PrependKeyNumberToList(const std::string& key, int32_t number, std::string& list) {
  std::string entry = key + ":" + FormatInt(number);
  // The newest entry comes first: "b" and 2 put before "a:1" give "b:2,a:1".
  list = list.empty() ? entry : entry + "," + list;
}
