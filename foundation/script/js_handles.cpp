/*
 * Converts between UTF-8 and the engine's UTF-16 strings, going through single code points in both
 * directions, and keeps script values protected from garbage collection. Whatever cannot be
 * decoded becomes U+FFFD and the conversion goes on.
 */
#include "foundation/script/js_handles.h"

#include <cstdint>

#include "foundation/text/text_checks.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at `i`, advancing past it; an invalid one (bad lead, missing
// continuation, overlong form, surrogate, beyond U+10FFFF) yields U+FFFD and skips one byte.
char32_t DecodeUTF8(const std::string& text, size_t& i) {
  char32_t point = 0;
  if (text_checks::DecodeUTF8Sequence(text, i, point)) return point;
  // Moving on even after a bad byte is what lets the loop in MakeJSString end.
  ++i;
  return kReplacement;
}

// Expects a code point up to U+10FFFF that is no surrogate. For example, U+20AC takes the
// three-byte branch and gives E2 82 AC.
void AppendUTF8(std::string& out, char32_t point) {
  if (point < 0x80) {
    out.push_back(static_cast<char>(point));
  } else if (point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (point >> 6)));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  } else if (point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  }
}

bool IsHighSurrogate(JSChar unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(JSChar unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

JSStringPtr MakeJSString(const std::string& utf8) {
  std::vector<JSChar> units;
  // Enough for any input: a sequence never yields more units than it has bytes, as four bytes give
  // two units.
  units.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const char32_t point = DecodeUTF8(utf8, i);
    if (point < 0x10000) {
      units.push_back(static_cast<JSChar>(point));
    } else {
      // U+1F600 minus 0x10000 is 0xF600; its upper bits 0x3D give D83D and its low ten bits 0x200
      // give DE00.
      units.push_back(static_cast<JSChar>(0xD800 + ((point - 0x10000) >> 10)));
      units.push_back(static_cast<JSChar>(0xDC00 + ((point - 0x10000) & 0x3FF)));
    }
  }
  return JSStringPtr(JSStringCreateWithCharacters(units.data(), units.size()));
}

std::string JSStringToUTF8(JSStringRef string) {
  const JSChar* units = JSStringGetCharactersPtr(string);
  const size_t count = JSStringGetLength(string);
  std::string out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const JSChar unit = units[i];
    // The bounds check comes before the read of the next unit, so a high surrogate at the end
    // becomes U+FFFD.
    if (IsHighSurrogate(unit) && i + 1 < count && IsLowSurrogate(units[i + 1])) {
      AppendUTF8(out, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      // Skips the low half, which is already part of the pair.
      ++i;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      AppendUTF8(out, kReplacement);
    } else {
      AppendUTF8(out, unit);
    }
  }
  return out;
}

std::string JSValueToUTF8(JSContextRef context, JSValueRef value) {
  JSValueRef exception = nullptr;
  const JSStringPtr string(JSValueToStringCopy(context, value, &exception));
  // The conversion returns null when it throws; the exception itself is dropped.
  if (!string) return {};
  return JSStringToUTF8(string.get());
}

// The context is not retained here, so it must outlive this object.
ProtectedValues::~ProtectedValues() {
  for (JSValueRef value : values_) JSValueUnprotect(context_, value);
}

// The engine counts protections, so a value added twice is protected twice and released twice by
// the destructor.
void ProtectedValues::Add(JSValueRef value) {
  JSValueProtect(context_, value);
  values_.push_back(value);
}
