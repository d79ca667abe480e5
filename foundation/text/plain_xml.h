#ifndef FOUNDATION_TEXT_PLAIN_XML_H_
#define FOUNDATION_TEXT_PLAIN_XML_H_

// A look into a small XML text of a known, flat shape without a parser (header-only, so the
// tools and stand-ins need no library for it). Thread safety: no state; any thread.

#include <string>

namespace plain_xml {

// The text between the first "<name>" and the next "</name>", as it stands (entities are not
// decoded); "" when either tag is missing.
inline std::string FirstElementText(const std::string& xml, const std::string& name) {
  const std::string open = "<" + name + ">";
  const size_t start = xml.find(open);
  if (start == std::string::npos) return "";
  const size_t end = xml.find("</" + name + ">", start);
  if (end == std::string::npos) return "";
  return xml.substr(start + open.size(), end - start - open.size());
}

}  // namespace plain_xml

#endif  // FOUNDATION_TEXT_PLAIN_XML_H_
