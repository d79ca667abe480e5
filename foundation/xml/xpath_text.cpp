/*
 * Turns outside text into pieces of an XPath query: a value becomes a quoted literal, while a name
 * is only accepted or refused.
 */
#include "foundation/xml/xpath_text.h"

#include <libxml/tree.h>

std::string XPathStringLiteral(std::string_view value) {
  if (value.find('\'') == std::string_view::npos) return "'" + std::string(value) + "'";
  if (value.find('"') == std::string_view::npos) return "\"" + std::string(value) + "\"";
  // XPath 1.0 has no escape inside a literal: split before every "'" and quote each piece
  // with the quote kind it does not contain.
  std::string result = "concat(";
  // Runs of ' alternate with runs free of it. Both quote kinds occur here, so concat() gets at
  // least the two arguments it requires: a'b"c gives 'a', "'" and 'b"c'.
  size_t start = 0;
  while (start < value.size()) {
    size_t quote = value.find('\'', start);
    if (quote == start) {
      const size_t end = value.find_first_not_of('\'', start);
      const size_t stop = end == std::string_view::npos ? value.size() : end;
      result += "\"" + std::string(value.substr(start, stop - start)) + "\",";
      start = stop;
    } else {
      const size_t stop = quote == std::string_view::npos ? value.size() : quote;
      result += "'" + std::string(value.substr(start, stop - start)) + "',";
      start = stop;
    }
  }
  // Every piece ends in a comma, so the last one becomes the closing bracket.
  result.back() = ')';
  return result;
}

bool IsXmlName(std::string_view name) {
  // c_str() ends at the first NUL, so without this check "a\0b" would be validated as "a".
  if (name.empty() || name.find('\0') != std::string_view::npos) return false;
  const std::string text(name);
  return xmlValidateNCName(reinterpret_cast<const xmlChar*>(text.c_str()), 0) == 0;
}
