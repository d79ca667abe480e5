/*
 * Turns a property-list value into an XML document in UTF-8 text. It builds a libxml tree first,
 * walking the value recursively and adding one element or key-and-value pair at a time under its
 * parent, then has libxml serialise the whole tree. Scalars are formatted to text beforehand and
 * added as text nodes, which leaves the escaping to the serialiser. An empty result means that the
 * document could not be built or dumped.
 */
#include <charconv>
#include <cstdio>

#include "platform/bundle/libxml_reader.h"
#include "platform/bundle/plist_base64.h"
#include "platform/bundle/plist_io.h"

namespace platform {
namespace {

const xmlChar* Chars(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
const xmlChar* Chars(const std::string& text) { return Chars(text.c_str()); }

// A child element holding `text` as a text node, never read as markup or entities.
void AddLeaf(xmlNode* parent, const char* name, const std::string& text) {
  // The content argument of xmlNewChild would be parsed for entity references, so it stays null
  // and the text is added as its own node: "a&b" goes in as is and is escaped on output. Empty
  // text leaves an element without children.
  xmlNode* element = xmlNewChild(parent, nullptr, Chars(name), nullptr);
  if (element != nullptr && !text.empty()) xmlAddChild(element, xmlNewDocText(parent->doc, Chars(text)));
}

std::string FormatReal(double number) {
  char buffer[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same double,
  // independent of the locale: 0.1 gives "0.1".
  const auto [end, status] = std::to_chars(buffer, buffer + sizeof buffer, number);
  return status == std::errc() ? std::string(buffer, end) : std::string("0");
}

std::string FormatDate(PlistDate time) {
  // floor rounds towards the past, which keeps the time of day non-negative before 1970: one
  // second before the epoch is day -1 and 23:59:59, so 1969-12-31T23:59:59Z.
  const auto days = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day date{days};
  const std::chrono::hh_mm_ss<std::chrono::seconds> clock{time - days};
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                int(clock.minutes().count()), int(clock.seconds().count()));
  return buffer;
}

// Each case reads through the getter that matches type(), so the dereferences there cannot meet
// null or an empty optional. Recursion goes as deep as the value is nested.
void AddValue(xmlNode* parent, const PlistValue& value) {
  switch (value.type()) {
    case PlistValue::Type::kDict: {
      xmlNode* dict = xmlNewChild(parent, nullptr, Chars("dict"), nullptr);
      if (dict == nullptr) return;
      for (const PlistDictEntry& entry : *value.dict()) {
        // A key and its value are siblings, paired by position alone, so the key must be added
        // immediately before its value.
        AddLeaf(dict, "key", entry.key);
        AddValue(dict, entry.value);
      }
      return;
    }
    case PlistValue::Type::kArray: {
      xmlNode* array = xmlNewChild(parent, nullptr, Chars("array"), nullptr);
      if (array == nullptr) return;
      for (const PlistValue& item : *value.array()) AddValue(array, item);
      return;
    }
    case PlistValue::Type::kString:
      AddLeaf(parent, "string", *value.string());
      return;
    case PlistValue::Type::kInteger:
      AddLeaf(parent, "integer", std::to_string(*value.integer()));
      return;
    case PlistValue::Type::kReal:
      AddLeaf(parent, "real", FormatReal(*value.real()));
      return;
    case PlistValue::Type::kBoolean:
      // A boolean has no text: the element's name is the value.
      xmlNewChild(parent, nullptr, Chars(*value.boolean() ? "true" : "false"), nullptr);
      return;
    case PlistValue::Type::kData:
      AddLeaf(parent, "data", EncodePlistData(*value.data()));
      return;
    case PlistValue::Type::kDate:
      AddLeaf(parent, "date", FormatDate(*value.date()));
      return;
  }
}

}  // namespace

std::string WritePropertyList(const PlistValue& value) {
  XmlDocPtr doc(xmlNewDoc(Chars("1.0")));
  if (doc == nullptr) return {};
  xmlCreateIntSubset(doc.get(), Chars("plist"), Chars("-//Apple//DTD PLIST 1.0//EN"),
                     Chars("http://www.apple.com/DTDs/PropertyList-1.0.dtd"));
  xmlNode* root = xmlNewDocNode(doc.get(), nullptr, Chars("plist"), nullptr);
  if (root == nullptr) return {};
  // Once it is the root element, the node belongs to the document and is freed with it.
  xmlDocSetRootElement(doc.get(), root);
  xmlNewProp(root, Chars("version"), Chars("1.0"));
  AddValue(root, value);
  xmlChar* bytes = nullptr;
  int length = 0;
  // The dump allocates the buffer, which the caller must release; it stays null on failure. The
  // final 1 asks for indented output.
  xmlDocDumpFormatMemoryEnc(doc.get(), &bytes, &length, "UTF-8", 1);
  XmlCharPtr owned(bytes);
  return bytes != nullptr ? std::string(reinterpret_cast<const char*>(bytes), size_t(length))
                          : std::string();
}

}  // namespace platform
