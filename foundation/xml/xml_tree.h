#ifndef FOUNDATION_XML_XML_TREE_H_
#define FOUNDATION_XML_XML_TREE_H_

#include <libxml/tree.h>

#include <map>
#include <string>

// The libxml2 tree operations behind XMLParser. Text goes in as text nodes and never through a
// call that reads entities or markup from it; nodes are linked by hand where libxml2 would merge
// adjacent text nodes and free one that a caller may still hold.
namespace xml_tree {

// Pretty-printed UTF-8 with an XML declaration that says so; the document is left unchanged.
std::string SerializeDocument(xmlDoc* doc);
// The node's markup without pretty printing; an attribute as name="value".
std::string NodeMarkup(xmlNode* node);

// Qualified name of an element, attribute or processing instruction; empty for other kinds.
std::string NodeName(xmlNode* node);
// XPath string value; false when the node has none.
bool StringValue(xmlNode* node, std::string& value);

bool HasChildren(xmlNode* node);
xmlNode* FirstChildNotComment(xmlNode* node);
std::map<std::string, std::string> ChildElementMap(xmlNode* node);
std::map<std::string, std::string> AttributeMap(xmlNode* node);

// A document whose root holds the free-standing elements of one parser.
xmlDoc* NewScratchDocument();
// An unlinked element of `doc` whose only child is the text `value` (none when it is empty).
xmlNode* NewElement(xmlDoc* doc, const std::string& name, const std::string& value);
bool CanHoldChildren(xmlNode* node);
// Links an unlinked node of the parent's document as its last child.
void AppendChild(xmlNode* parent, xmlNode* child);
// Detaches `child` and appends it to `parent`, adopting it into the parent's document. False
// for a node that cannot be a child there (attribute, document, the parent or its ancestor).
bool MoveUnder(xmlNode* child, xmlNode* parent);
// Sets the attribute's value as text, reusing the attribute node of that name when there is one.
bool SetAttribute(xmlNode* element, const std::string& name, const std::string& value);

}  // namespace xml_tree

#endif  // FOUNDATION_XML_XML_TREE_H_
