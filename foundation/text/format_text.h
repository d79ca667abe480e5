#ifndef FOUNDATION_TEXT_FORMAT_TEXT_H_
#define FOUNDATION_TEXT_FORMAT_TEXT_H_

#include <cstdarg>
#include <string>

// The whole printf-style text, however long; empty when the format fails. Leaves `args` used.
std::string FormatText(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

#endif  // FOUNDATION_TEXT_FORMAT_TEXT_H_
