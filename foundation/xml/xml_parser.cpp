/*
 * Holds one libxml2 document, answers XPath queries on it and edits its tree through raw node
 * handles. A load succeeds once per parser; after that each query builds a short-lived
 * XPathEvaluation, and the nodes it finds are copied into lists the parser keeps. New elements are
 * made in the document of their future parent, or in a separate scratch document while they have
 * no parent. Failures come back as false, null or an empty map, often with a log line.
 */
#include "foundation/xml/xml_parser.h"

#include <libxml/tree.h>

#include "foundation/files/file_utils.h"
#include "foundation/logging/logger.h"
#include "foundation/xml/xml_node_list.h"
#include "foundation/xml/xml_tree.h"
#include "foundation/xml/xpath_evaluation.h"
#include "foundation/xml/xpath_text.h"
#include "platform/bundle/libxml_reader.h"

namespace {

constexpr char kSubTag[] = "XMLParser";

}  // namespace

// Frees the document together with the nodes still in its tree, so handles to them dangle from
// here on. It is defined here because the header only forward-declares the libxml2 types.
void XMLParser::DocDeleter::operator()(_xmlDoc* doc) const { xmlFreeDoc(doc); }

XMLParser::XMLParser(tarvo::Logger* logger) : logger_(logger) {}

// Defaulted here and not in the header because destroying `nodeLists_` needs the complete
// XMLNodeList type.
XMLParser::~XMLParser() = default;

// Returns true when the caller has to give up. It then logs a fixed line and a second one joined
// from both arguments, such as "Error in stringValueForXQuery for query - /a".
bool XMLParser::documentMissing(const char* errorText, const std::string& query) {
  if (document_ != nullptr) return false;
  tarvo::LogTo(logger_, tarvo::kLogLevelDebug, kSubTag, "XML Not initialized");
  tarvo::LogTo(logger_, tarvo::kLogLevelDebug, kSubTag, "%s%s", errorText, query.c_str());
  return true;
}

bool XMLParser::initWithXMLPath(const std::string& path) {
  // Tested before anything is read, so a refused second load leaves the first document and the
  // handles into it untouched.
  if (document_ != nullptr) {
    tarvo::LogTo(logger_, tarvo::kLogLevelWarn, kSubTag,
                 "Error Description : XML is already initialized, trying to initilize again.");
    return false;
  }
  std::string bytes;
  std::string error;
  if (!platform::ReadXmlFileBytes(path, bytes, error)) {
    tarvo::LogTo(logger_, tarvo::kLogLevelWarn, kSubTag,
                 "ERROR invalid xml file path. Could not read data from path %s", path.c_str());
    tarvo::LogTo(logger_, tarvo::kLogLevelWarn, kSubTag, "Error Description %s", error.c_str());
    return false;
  }
  platform::XmlDocPtr doc = platform::ReadXmlDocument(bytes, false, error);
  if (doc == nullptr) {
    tarvo::LogTo(logger_, tarvo::kLogLevelWarn, kSubTag, "Error in initWithXMLPath %s",
                 path.c_str());
    tarvo::LogTo(logger_, tarvo::kLogLevelWarn, kSubTag, "Error Description %s", error.c_str());
    return false;
  }
  // Passes ownership from the platform's pointer type to DocPtr. Since this happens only after a
  // successful parse, a failed load leaves the parser empty and it can be loaded again.
  document_ = DocPtr(doc.release());
  return true;
}

bool XMLParser::initWithXMLString(const std::string& text) {
  if (document_ != nullptr) {
    tarvo::LogTo(logger_, tarvo::kLogLevelWarn, kSubTag,
                 "Error Description : XML is already initialized, tring to initilize again.");
    return false;
  }
  std::string error;
  // The flag is true here and false for files: a file is decoded by its declared encoding, while a
  // string is taken as UTF-8 even if its declaration says ISO-8859-1.
  platform::XmlDocPtr doc = platform::ReadXmlDocument(text, true, error);
  if (doc == nullptr) {
    tarvo::LogTo(logger_, tarvo::kLogLevelDebug, kSubTag,
                 "Error in initWithXMLString, error description - %s", error.c_str());
    return false;
  }
  document_ = DocPtr(doc.release());
  return true;
}

bool XMLParser::getXMLString(std::string& text) {
  if (document_ == nullptr) {
    tarvo::LogTo(logger_, tarvo::kLogLevelDebug, kSubTag, "Error in getXMLString");
    return false;
  }
  text = xml_tree::SerializeDocument(document_.get());
  return true;
}

bool XMLParser::saveXMLToFile(const std::string& path, bool skipLinkCheck) {
  // Refusing here, before the file helper runs, keeps a parser without a document from creating a
  // file.
  if (path.empty() || document_ == nullptr) return false;
  // The file helper applies the same link rule as this operation and writes atomically.
  return FileUtils::CreateFileWithContentAtPath(path, xml_tree::SerializeDocument(document_.get()),
                                                nullptr, skipLinkCheck);
}

bool XMLParser::getRootNode(XMLNodeRef& node) {
  if (document_ == nullptr) {
    tarvo::LogTo(logger_, tarvo::kLogLevelDebug, kSubTag, "Error in getRootNode");
    return false;
  }
  // The handle is borrowed; the document goes on owning the node.
  node = xmlDocGetRootElement(document_.get());
  return true;
}

bool XMLParser::nodeExistsXQuery(const std::string& query) {
  if (documentMissing("Error in nodeExistsXQuery for query - ", query)) return false;
  XPathEvaluation result(document_.get(), query);
  // A query that cannot be evaluated and one that matches nothing give the same answer, so callers
  // cannot tell them apart by the result.
  if (!result.ok() || result.size() == 0) {
    tarvo::LogTo(logger_, tarvo::kLogLevelDebug, kSubTag,
                 "Node count < 0 in nodeExistsXQuery for query - %s", query.c_str());
    return false;
  }
  return true;
}

bool XMLParser::stringValueForXQuery(const std::string& query, std::string& value) {
  if (documentMissing("Error in stringValueForXQuery for query - ", query)) {
    return false;
  }
  XPathEvaluation result(document_.get(), query);
  if (!result.ok() || result.size() == 0) {
    tarvo::LogTo(logger_, tarvo::kLogLevelDebug, kSubTag,
                 "Node count < 0 in stringValueForXQuery for query - %s", query.c_str());
    return false;
  }
  // The text is read into a local and moved out only on success, which keeps the caller's `value`
  // intact on failure.
  std::string text;
  // Only the first match counts: "/a/b" on <a><b>1</b><b>2</b></a> gives "1".
  if (!result.stringValueAt(0, text)) {
    tarvo::LogTo(logger_, tarvo::kLogLevelDebug, kSubTag,
                 "Error is accessing property value in stringValueForXQuery for query - %s",
                 query.c_str());
    return false;
  }
  value = std::move(text);
  return true;
}

bool XMLParser::stringValueListForXQuery(const std::string& query,
                                         std::vector<std::string>& values, int32_t* count) {
  if (documentMissing("Error in stringValueListForXQuery - ", query)) return false;
  XPathEvaluation result(document_.get(), query);
  // Only a failed evaluation returns false here. Unlike in stringValueForXQuery, no match is a
  // success that appends nothing and reports 0.
  if (!result.ok()) {
    tarvo::LogTo(logger_, tarvo::kLogLevelWarn, kSubTag,
                 "stringValueListForXQuery - %s - error( %s )", query.c_str(),
                 result.error().c_str());
    return false;
  }
  int32_t appended = 0;
  for (size_t i = 0; i < result.size(); ++i) {
    std::string text;
    if (!result.stringValueAt(i, text)) {
      tarvo::LogTo(logger_, tarvo::kLogLevelWarn, kSubTag,
                   "stringValueListForXQuery - %s - NULL at %d", query.c_str(),
                   static_cast<int>(i));
      // A node without a string value is skipped, so positions in `values` need not match
      // positions in the result.
      continue;
    }
    values.push_back(std::move(text));
    ++appended;
  }
  // Counts this call's additions, not the whole vector: with one string already present and two
  // matches, `count` is 2 and the vector holds 3.
  if (count != nullptr) *count = appended;
  return true;
}

XMLNodeRef XMLParser::getNodeForXQuery(const std::string& query) {
  if (documentMissing("Error in getNodeForXQuery for query - ", query)) {
    return nullptr;
  }
  XPathEvaluation result(document_.get(), query);
  std::vector<XMLNodeRef> nodes = result.ok() ? result.nodes() : std::vector<XMLNodeRef>();
  if (nodes.empty()) {
    tarvo::LogTo(logger_, tarvo::kLogLevelDebug, kSubTag,
                 "Node count < 0 in getNodeForXQuery for query - %s", query.c_str());
    return nullptr;
  }
  // Taken before the vector is moved from in the next statement.
  XMLNodeRef first = nodes.front();
  nodeLists_.push_back(std::make_unique<XMLNodeList>(std::move(nodes)));
  return first;
}

ZDNodeList XMLParser::getNodeListForXQuery(const std::string& query, int32_t* count) {
  // Cleared first so that each early return below reports 0, whether the document is missing, the
  // query fails or nothing matches.
  if (count != nullptr) *count = 0;
  if (documentMissing("Error in getNodeListForXQuery for query - ", query)) {
    return nullptr;
  }
  XPathEvaluation result(document_.get(), query);
  if (!result.ok()) {
    tarvo::LogTo(logger_, tarvo::kLogLevelDebug, kSubTag,
                 "Node Not found in getNodeListForXQuery for query - %s - err( %s )", query.c_str(),
                 result.error().c_str());
    return nullptr;
  }
  std::vector<XMLNodeRef> nodes = result.nodes();
  if (nodes.empty()) return nullptr;
  // The size has to be read before the move empties `nodes`.
  if (count != nullptr) *count = static_cast<int32_t>(nodes.size());
  nodeLists_.push_back(std::make_unique<XMLNodeList>(std::move(nodes)));
  // The vector stores pointers to the lists, so a list keeps its address when `nodeLists_` grows
  // and handles given out earlier stay usable.
  return nodeLists_.back().get();
}

XMLNodeRef XMLParser::getNodeAtIndexFromNodeList(ZDNodeList list, int32_t index) {
  if (documentMissing("Error in getNodeAtIndexFromNodeList")) return nullptr;
  if (list == nullptr) {
    tarvo::LogTo(logger_, tarvo::kLogLevelDebug, kSubTag,
                 "Error in getNodeAtIndexFromNodeList, ZDNodeList is NULL");
    return nullptr;
  }
  // For a list of three nodes, indexes 0 to 2 pass, while -1 and 3 give null.
  if (index < 0 || static_cast<size_t>(index) >= list->nodes().size()) {
    tarvo::LogTo(logger_, tarvo::kLogLevelDebug, kSubTag,
                 "Error in getNodeAtIndexFromNodeList, invalid index - %d ", index);
    return nullptr;
  }
  return list->nodes()[static_cast<size_t>(index)];
}

bool XMLParser::getNodeXMLStringOfNode(XMLNodeRef node, std::string& text) {
  if (documentMissing("Error invalid access in getNodeXMLStringOfNode")) return false;
  if (node == nullptr) {
    tarvo::LogTo(logger_, tarvo::kLogLevelDebug, kSubTag,
                 "Error in getNodeXMLString, node is null");
    return false;
  }
  // Includes the node's own tags, whereas getNodeXMLString returns the markup of a child.
  text = xml_tree::NodeMarkup(node);
  return true;
}

bool XMLParser::getNodeXMLString(XMLNodeRef node, std::string& text) {
  if (documentMissing("Error in getNodeXMLString")) return false;
  if (node == nullptr) {
    tarvo::LogTo(logger_, tarvo::kLogLevelDebug, kSubTag,
                 "Error in getNodeXMLString, node is null");
    return false;
  }
  if (!xml_tree::HasChildren(node)) {
    tarvo::LogTo(logger_, tarvo::kLogLevelDebug, kSubTag,
                 "Error in getNodeXMLString, current node is null");
    return false;
  }
  // For <mixed><!--c--><e/></mixed> this picks <e/>. Text counts as a child too, so <text>a &lt;
  // b</text> gives its escaped text. A node that holds only comments ends in the null check below,
  // with `text` unchanged.
  XMLNodeRef child = xml_tree::FirstChildNotComment(node);
  if (child == nullptr) return false;
  text = xml_tree::NodeMarkup(child);
  return true;
}

std::map<std::string, std::string> XMLParser::getMapFromNode(XMLNodeRef node) {
  if (documentMissing("Error in getMapFromNode")) return {};
  if (node == nullptr) {
    tarvo::LogTo(logger_, tarvo::kLogLevelDebug, kSubTag, "getMapFromNode ... node is null");
    return {};
  }
  return xml_tree::ChildElementMap(node);
}

std::map<std::string, std::string> XMLParser::getMapOfNode(XMLNodeRef node) {
  if (documentMissing("Error in getMapOfNode")) return {};
  if (node == nullptr) {
    tarvo::LogTo(logger_, tarvo::kLogLevelDebug, kSubTag, "getMapFromNode ... node is null");
    return {};
  }
  const std::string name = xml_tree::NodeName(node);
  // Text and comment nodes have no name to use as a key, so they give an empty map.
  if (name.empty()) return {};
  std::string value;
  xml_tree::StringValue(node, value);
  // Works for attributes as well as elements: the handle of k="new" gives {"k": "new"}.
  return {{name, value}};
}

std::map<std::string, std::string> XMLParser::getAttributeMapFromNode(XMLNodeRef node) {
  if (documentMissing("Error in getMapFromNode")) return {};
  if (node == nullptr) {
    tarvo::LogTo(logger_, tarvo::kLogLevelDebug, kSubTag, "getMapFromNode ... node is null");
    return {};
  }
  return xml_tree::AttributeMap(node);
}

XMLNodeRef XMLParser::makeElement(_xmlDoc* owner, const std::string& name,
                                  const std::string& value) {
  // Both ways of making an element pass through this check, so a name such as "a b" or "a><script"
  // is refused before a node exists.
  if (!IsXmlName(name)) return nullptr;
  return xml_tree::NewElement(owner, name, value);
}

bool XMLParser::createNodeWithNameAndValue(const std::string& name, const std::string& value,
                                           XMLNodeRef& node) {
  // Made on first use and independent of `document_`, so elements can be built before a document
  // is loaded.
  if (scratch_ == nullptr) scratch_ = DocPtr(xml_tree::NewScratchDocument());
  XMLNodeRef element = scratch_ != nullptr ? makeElement(scratch_.get(), name, value) : nullptr;
  if (element == nullptr) {
    tarvo::LogTo(logger_, tarvo::kLogLevelDebug, kSubTag,
                 "Error in createNodeWithNameAndValue, XML Not initialized.");
    return false;
  }
  // Hanging the element under the scratch root gives it an owner: it is freed with the parser if
  // it is never appended elsewhere. getXMLString serialises only `document_`, so waiting elements
  // do not show up in its output.
  xml_tree::AppendChild(xmlDocGetRootElement(scratch_.get()), element);
  node = element;
  return true;
}

bool XMLParser::addChildToNode(const std::string& name, const std::string& value,
                               XMLNodeRef parent) {
  XMLNodeRef ignored = nullptr;
  return addChildToNode(name, value, parent, ignored);
}

bool XMLParser::addChildToNode(const std::string& name, const std::string& value,
                               XMLNodeRef parent, XMLNodeRef& newNode) {
  // There is no check for a loaded document here, because the parent may be a free-standing
  // element made before any load.
  if (parent == nullptr) {
    tarvo::LogTo(logger_, tarvo::kLogLevelDebug, kSubTag,
                 "Error in createNodeWithNameAndValue, node is null!");
    return false;
  }
  XMLNodeRef element =
      xml_tree::CanHoldChildren(parent) ? makeElement(parent->doc, name, value) : nullptr;
  if (element == nullptr) {
    tarvo::LogTo(logger_, tarvo::kLogLevelDebug, kSubTag,
                 "createNodeWithNameAndValue fails inside addChildToNode!");
    return false;
  }
  xml_tree::AppendChild(parent, element);
  // Written only after the element is attached, so a failure leaves the caller's handle as it was.
  newNode = element;
  return true;
}

bool XMLParser::addChildToNode(XMLNodeRef child, XMLNodeRef parent) {
  if (child == nullptr || parent == nullptr) {
    tarvo::LogTo(logger_, tarvo::kLogLevelDebug, kSubTag,
                 "Error in addChildToNode, newNode or node is null!");
    return false;
  }
  // Also refuses moves that would break the tree, such as a node placed under itself or under its
  // own descendant.
  return xml_tree::MoveUnder(child, parent);
}

bool XMLParser::addAttributeToNode(XMLNodeRef node, const std::string& name,
                                   const std::string& value) {
  if (node == nullptr) {
    tarvo::LogTo(logger_, tarvo::kLogLevelDebug, kSubTag,
                 "Error in addAttributeToNode, node is null!");
    return false;
  }
  // Only the name is checked here; whether the node can take the attribute and the value can be
  // stored is left to SetAttribute, whose answer is returned.
  if (!IsXmlName(name)) return false;
  return xml_tree::SetAttribute(node, name, value);
}
