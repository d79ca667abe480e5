#ifndef FOUNDATION_XML_XML_PARSER_H_
#define FOUNDATION_XML_XML_PARSER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarvo {
class Logger;
}

struct _xmlNode;
struct _xmlDoc;
class XMLNodeList;

// A node of a parser's document (element, attribute, text, comment, or the document itself for
// the query "/"); null means no node. Valid while the parser that handed it out lives.
using XMLNodeRef = _xmlNode*;
// The copy of one query result, owned by the parser that made it.
using ZDNodeList = const XMLNodeList*;

// One XML document with XPath 1.0 lookups, node handles, building and serialisation.
//
// Outside text is never taken for markup: documents are parsed without network access, without
// loading a DTD and without substituting entities, and a document that declares entities is
// refused; values set into nodes are stored as text. Names given for new elements and attributes
// must be XML names.
//
// Thread safety: none. A parser is loaded once and then used by one thread at a time.
// Ownership: every node list and every created element stays alive until the parser is
// destroyed. A node moved into another parser's document lives as long as that document.
class XMLParser {
 public:
  explicit XMLParser(tarvo::Logger* logger = nullptr);
  ~XMLParser();
  XMLParser(const XMLParser&) = delete;
  XMLParser& operator=(const XMLParser&) = delete;

  bool initWithXMLPath(const std::string& path);
  bool initWithXMLString(const std::string& text);
  bool isInitialized() const { return document_ != nullptr; }

  // Pretty-printed UTF-8.
  bool getXMLString(std::string& text);
  // Written through a temporary file renamed over the path, so a link at the path is replaced,
  // never followed. Without `skipLinkCheck`, a link at the path is deleted first and a linked
  // parent folder refuses the write.
  bool saveXMLToFile(const std::string& path, bool skipLinkCheck);
  bool getRootNode(XMLNodeRef& node);

  bool nodeExistsXQuery(const std::string& query);
  // `value` is left unchanged on every failure.
  bool stringValueForXQuery(const std::string& query, std::string& value);
  // Appends to `values`; `count` (may be null) receives the number appended, on success only.
  bool stringValueListForXQuery(const std::string& query, std::vector<std::string>& values,
                                int32_t* count = nullptr);
  XMLNodeRef getNodeForXQuery(const std::string& query);
  // Null and a count of 0 when nothing matches.
  ZDNodeList getNodeListForXQuery(const std::string& query, int32_t* count);
  XMLNodeRef getNodeAtIndexFromNodeList(ZDNodeList list, int32_t index);

  // The node's own markup, not pretty-printed; for a text node its escaped text.
  bool getNodeXMLStringOfNode(XMLNodeRef node, std::string& text);
  // The markup of the node's first child that is not a comment.
  bool getNodeXMLString(XMLNodeRef node, std::string& text);
  // Child element name to string value; the first of two same-named children wins.
  std::map<std::string, std::string> getMapFromNode(XMLNodeRef node);
  std::map<std::string, std::string> getMapOfNode(XMLNodeRef node);
  std::map<std::string, std::string> getAttributeMapFromNode(XMLNodeRef node);

  // A free-standing element whose text is `value`; it joins a document when appended.
  bool createNodeWithNameAndValue(const std::string& name, const std::string& value,
                                  XMLNodeRef& node);
  bool addChildToNode(const std::string& name, const std::string& value, XMLNodeRef parent);
  bool addChildToNode(const std::string& name, const std::string& value, XMLNodeRef parent,
                      XMLNodeRef& newNode);
  // Moves `child` (from this or another document, or free-standing) to the end of `parent`.
  bool addChildToNode(XMLNodeRef child, XMLNodeRef parent);
  // Sets the attribute's value; an attribute of that name that exists keeps its node.
  bool addAttributeToNode(XMLNodeRef node, const std::string& name, const std::string& value);

 private:
  struct DocDeleter {
    void operator()(_xmlDoc* doc) const;
  };
  using DocPtr = std::unique_ptr<_xmlDoc, DocDeleter>;

  XMLNodeRef makeElement(_xmlDoc* owner, const std::string& name, const std::string& value);
  // Logs the missing document with `errorText` followed by `query`.
  bool documentMissing(const char* errorText, const std::string& query = {});

  tarvo::Logger* logger_;
  DocPtr document_;
  // Holds free-standing elements as children of its root until they are appended elsewhere.
  DocPtr scratch_;
  std::vector<std::unique_ptr<XMLNodeList>> nodeLists_;
};

#endif  // FOUNDATION_XML_XML_PARSER_H_
