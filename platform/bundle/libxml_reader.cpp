/*
 * Wraps libxml2 so that its callers get a document or a one-line reason, and never printed
 * messages. ReadXmlFileBytes loads a file under the size limit, and ReadXmlDocument parses bytes
 * in a fresh parser context whose handlers refuse entities and swallow reports. The context is
 * released on return, while the document passes to the caller through XmlDocPtr. The text helpers
 * copy libxml2 strings into std::string.
 */
#include "platform/bundle/libxml_reader.h"

#include "platform/files/file_io.h"

#include <fcntl.h>
#include <libxml/globals.h>
#include <libxml/parser.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace platform {
namespace {

struct ParserCtxtDeleter {
  void operator()(xmlParserCtxt* ctxt) const { xmlFreeParserCtxt(ctxt); }
};

void EnsureLibxmlInitialized() {
  // A function-local static is initialized once even when several threads arrive together, so
  // xmlInitParser needs no lock here.
  static const bool initialized = (xmlInitParser(), true);
  (void)initialized;
}

// Stops the parse at the first entity declaration: entities are how markup smuggles in
// expansion bombs and outside files, and no document of this program needs one.
void RefuseEntityDeclaration(void* userData, const xmlChar*, int, const xmlChar*, const xmlChar*,
                             xmlChar*) {
  auto* ctxt = static_cast<xmlParserCtxt*>(userData);
  ctxt->_private = ctxt;  // marks the refusal for ReadXmlDocument
  xmlStopParser(ctxt);
}

void IgnoreStructuredError(void*, xmlErrorPtr) {}

void IgnoreGenericError(void*, const char*, ...) {}

// libxml2's messages end in a line feed and some hold more lines; callers log one line.
std::string OneLine(const char* message) {
  // "a\nb\n" becomes "a b": the trailing line feed is dropped first, so that it does not turn into
  // a trailing space.
  std::string text = message != nullptr ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  return text;
}

}  // namespace

XmlDocPtr ReadXmlDocument(std::string_view bytes, bool textIsUtf8, std::string& error) {
  EnsureLibxmlInitialized();
  if (bytes.empty()) {
    error = "Document is empty";
    return nullptr;
  }
  // The INT_MAX test guards the cast to int below, and would matter if the document limit were
  // ever raised past it.
  if (bytes.size() > kMaxXmlDocumentBytes || bytes.size() > static_cast<size_t>(INT_MAX)) {
    error = "Document is larger than " + std::to_string(kMaxXmlDocumentBytes) + " bytes";
    return nullptr;
  }
  std::unique_ptr<xmlParserCtxt, ParserCtxtDeleter> ctxt(xmlNewParserCtxt());
  if (ctxt == nullptr || ctxt->sax == nullptr) {
    error = "Out of memory";
    return nullptr;
  }
  // The handlers go into this context's own table, so other libxml2 parses are unaffected; they
  // must be in place before the read starts.
  ctxt->sax->entityDecl = RefuseEntityDeclaration;
  ctxt->sax->serror = IgnoreStructuredError;
  ctxt->_private = nullptr;

  int options = XML_PARSE_NONET | XML_PARSE_NODICT | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR |
                XML_PARSE_NOWARNING;
  // Without this, decoded text that still declares ISO-8859-1 would be decoded twice, and the two
  // bytes of one accented letter would become two characters.
  if (textIsUtf8) options |= XML_PARSE_IGNORE_ENC;
  XmlDocPtr doc(xmlCtxtReadMemory(ctxt.get(), bytes.data(), static_cast<int>(bytes.size()),
                                  nullptr, textIsUtf8 ? "UTF-8" : nullptr, options));
  // Tested before the general failure, so the caller learns of the refusal and not of whatever
  // libxml2 noted when it was stopped.
  if (ctxt->_private != nullptr) {
    error = "Entity declarations are not accepted";
    return nullptr;
  }
  if (doc == nullptr || !ctxt->wellFormed) {
    const xmlError* last = xmlCtxtGetLastError(ctxt.get());
    error = last != nullptr && last->message != nullptr ? OneLine(last->message)
                                                        : "Document is not well-formed";
    return nullptr;
  }
  if (xmlDocGetRootElement(doc.get()) == nullptr) {
    error = "Document has no root element";
    return nullptr;
  }
  return doc;
}

bool ReadXmlFileBytes(const std::string& path, std::string& bytes, std::string& error) {
  bytes.clear();
  bool ok = false;
  switch (ReadWholeFile(path, {kMaxXmlDocumentBytes, true}, bytes)) {
    case FileReadStatus::kOk:
      ok = true;
      break;
    case FileReadStatus::kNotRegular:
      error = "Not a regular file";
      break;
    case FileReadStatus::kTooLarge:
      error = "File is larger than " + std::to_string(kMaxXmlDocumentBytes) + " bytes";
      break;
    case FileReadStatus::kNotFound:
    case FileReadStatus::kReadError:
      // This relies on errno still holding the cause from ReadWholeFile, so nothing that may
      // change errno can go in between.
      error = std::strerror(errno);
      break;
  }
  if (ok && bytes.empty()) {
    ok = false;
    error = "File is empty";
  }
  return ok;
}

std::string XmlText(const xmlChar* text) {
  return text != nullptr ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

// The temporary owner lives until the end of the full expression, so the text is copied before
// xmlFree runs.
std::string TakeXmlText(xmlChar* text) { return XmlText(XmlCharPtr(text).get()); }

// The current handler pair is saved before the body replaces it; nested objects must therefore end
// in reverse order, as scoped locals do.
QuietXmlErrors::QuietXmlErrors() : savedHandler_(xmlGenericError), savedContext_(xmlGenericErrorContext) {
  EnsureLibxmlInitialized();
  xmlSetGenericErrorFunc(nullptr, IgnoreGenericError);
}

QuietXmlErrors::~QuietXmlErrors() { xmlSetGenericErrorFunc(savedContext_, savedHandler_); }

}  // namespace platform
