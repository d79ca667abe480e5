#ifndef FOUNDATION_XML_XPATH_TEXT_H_
#define FOUNDATION_XML_XPATH_TEXT_H_

#include <string>
#include <string_view>

// Building queries from outside values. A value goes into a query only as a string literal made
// here, and a name only after IsXmlName accepts it, so that no value can change what a query
// selects.

// An XPath 1.0 string literal whose value is exactly `value`: quoted with ' or ", or, when the
// value holds both quote kinds, a concat() of pieces.
std::string XPathStringLiteral(std::string_view value);

// True for an XML name without a prefix (an NCName): usable as an element or attribute name and
// as a name step of a query.
bool IsXmlName(std::string_view name);

#endif  // FOUNDATION_XML_XPATH_TEXT_H_
