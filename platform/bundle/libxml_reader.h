#ifndef PLATFORM_BUNDLE_LIBXML_READER_H_
#define PLATFORM_BUNDLE_LIBXML_READER_H_

#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// The one hardened entry to libxml2 for the XML document wrapper and the property-list reader.
// Not part of the bundle interface: only foundation/xml and this folder include it.
namespace platform {

struct XmlDocDeleter {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocDeleter>;

struct XmlCharDeleter {
  void operator()(xmlChar* text) const { xmlFree(text); }
};
using XmlCharPtr = std::unique_ptr<xmlChar, XmlCharDeleter>;

// Larger inputs are refused before parsing; the documents of this program are small.
inline constexpr size_t kMaxXmlDocumentBytes = 64u << 20;

// Parses `bytes` as one XML document: no network, no DTD loading, no entity substitution, blank
// text between elements dropped, and a document that declares any entity refused. With
// `textIsUtf8` the bytes are taken as UTF-8 whatever the declaration says (text that is already
// decoded); otherwise the declared encoding applies. Null with `error` set on failure. Nothing
// is printed.
XmlDocPtr ReadXmlDocument(std::string_view bytes, bool textIsUtf8, std::string& error);

// The bytes of a regular file of at most kMaxXmlDocumentBytes; false with `error` set for a
// missing, unreadable, empty or oversized file.
bool ReadXmlFileBytes(const std::string& path, std::string& bytes, std::string& error);

// The libxml2 text as a std::string; empty for null.
std::string XmlText(const xmlChar* text);
// Takes ownership of a string libxml2 allocated.
std::string TakeXmlText(xmlChar* text);

// Keeps libxml2's generic error channel quiet on this thread while it lives: the library
// prints some XPath failures there, which callers receive as values instead.
class QuietXmlErrors {
 public:
  QuietXmlErrors();
  ~QuietXmlErrors();
  QuietXmlErrors(const QuietXmlErrors&) = delete;
  QuietXmlErrors& operator=(const QuietXmlErrors&) = delete;

 private:
  xmlGenericErrorFunc savedHandler_;
  void* savedContext_;
};

}  // namespace platform

#endif  // PLATFORM_BUNDLE_LIBXML_READER_H_
