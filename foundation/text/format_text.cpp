/*
 * Measures the text with a copy of the argument list, since a va_list can be walked only once,
 * then writes it.
 */
#include "foundation/text/format_text.h"

#include <cstdio>

std::string FormatText(const char* format, va_list args) {
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}
