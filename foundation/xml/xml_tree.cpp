/*
 * Reads, builds and edits libxml2 trees through raw node pointers. The readers turn nodes into
 * strings or maps, relying on the leading fields that libxml2's node structs share, so an
 * attribute or a document can be handled as an xmlNode once its type is checked. The editors check
 * type and text before they change anything, then link nodes through AppendChild. A new element
 * belongs to the caller until it is linked into a tree, whose document then frees it.
 */
#include "foundation/xml/xml_tree.h"

#include <memory>

#include "platform/bundle/libxml_reader.h"

namespace xml_tree {
namespace {

struct BufferDeleter {
  void operator()(xmlBuffer* buffer) const { xmlBufferFree(buffer); }
};

const xmlChar* Chars(const std::string& text) {
  return reinterpret_cast<const xmlChar*>(text.c_str());
}

// Text that XML 1.0 can carry and that reads back the same: valid UTF-8 without NUL and without
// control characters other than tab, line feed and carriage return.
bool IsStorableText(const std::string& text) {
  // The loop covers the whole string by length, while xmlCheckUTF8 stops at the first NUL. For
  // "a", NUL, "b" only the loop sees the NUL, as a byte below 0x20. Bytes from 0x80 up pass here
  // and are judged as UTF-8 below.
  for (unsigned char c : text) {
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
  }
  return text.empty() || xmlCheckUTF8(Chars(text)) != 0;
}

// Attributes and documents fall to the default: an attribute belongs in an element's property
// list, and a document is the top of its own tree.
bool CanBeChild(const xmlNode* node) {
  switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string SerializeDocument(xmlDoc* doc) {
  xmlChar* bytes = nullptr;
  int length = 0;
  xmlDocDumpFormatMemoryEnc(doc, &bytes, &length, "UTF-8", 1);
  platform::XmlCharPtr owned(bytes);
  // The text is copied out by its length while the dumped buffer is still held. If libxml2 could
  // not produce a dump, the pointer stays null and the result is empty.
  return bytes != nullptr ? std::string(reinterpret_cast<const char*>(bytes),
                                        static_cast<size_t>(length))
                          : std::string();
}

std::string NodeMarkup(xmlNode* node) {
  std::unique_ptr<xmlBuffer, BufferDeleter> buffer(xmlBufferCreate());
  if (buffer == nullptr || xmlNodeDump(buffer.get(), node->doc, node, 0, 0) < 0) return {};
  std::string markup = platform::XmlText(xmlBufferContent(buffer.get()));
  // libxml2 dumps an attribute with the space that separates it from the tag name, so id="1"
  // arrives with one blank in front.
  if (node->type == XML_ATTRIBUTE_NODE && !markup.empty() && markup.front() == ' ') {
    markup.erase(0, 1);
  }
  return markup;
}

std::string NodeName(xmlNode* node) {
  switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
      // An element b bound to prefix a gives "a:b". A default namespace has no prefix, so its
      // elements give the bare name.
      if (node->ns != nullptr && node->ns->prefix != nullptr) {
        return platform::XmlText(node->ns->prefix) + ":" + platform::XmlText(node->name);
      }
      return platform::XmlText(node->name);
    case XML_PI_NODE:
      return platform::XmlText(node->name);
    default:
      return {};
  }
}

bool StringValue(xmlNode* node, std::string& value) {
  if (node == nullptr) return false;
  xmlChar* content = xmlNodeGetContent(node);
  // On failure the caller's string is left as it was, so a caller that ignores the result must
  // pass in a fresh one.
  if (content == nullptr) return false;
  value = platform::TakeXmlText(content);
  return true;
}

bool HasChildren(xmlNode* node) {
  // The type test matters because an attribute also has children, namely the text nodes of its
  // value.
  return (node->type == XML_ELEMENT_NODE || node->type == XML_DOCUMENT_NODE) &&
         node->children != nullptr;
}

xmlNode* FirstChildNotComment(xmlNode* node) {
  for (xmlNode* child = node->children; child != nullptr; child = child->next) {
    if (child->type != XML_COMMENT_NODE) return child;
  }
  return nullptr;
}

std::map<std::string, std::string> ChildElementMap(xmlNode* node) {
  std::map<std::string, std::string> map;
  if (!HasChildren(node)) return map;
  for (xmlNode* child = node->children; child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    std::string value;
    StringValue(child, value);
    // The first of several equally named children wins, since emplace leaves an existing key
    // alone: a=1 followed by a=2 gives a=1. A child without a string value is kept with an empty
    // one.
    map.emplace(NodeName(child), std::move(value));
  }
  return map;
}

std::map<std::string, std::string> AttributeMap(xmlNode* node) {
  std::map<std::string, std::string> map;
  // Only the element struct has a property list, so this test must come before the field is read.
  if (node->type != XML_ELEMENT_NODE) return map;
  for (xmlAttr* attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
    auto* attributeNode = reinterpret_cast<xmlNode*>(attribute);
    std::string value;
    StringValue(attributeNode, value);
    map.emplace(NodeName(attributeNode), std::move(value));
  }
  return map;
}

xmlDoc* NewScratchDocument() {
  xmlDoc* doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
  if (doc == nullptr) return nullptr;
  xmlNode* root = xmlNewDocNode(doc, nullptr, reinterpret_cast<const xmlChar*>("scratch"), nullptr);
  if (root == nullptr) {
    // The document does not own a root until it is set, but here there is none yet, so freeing the
    // document is enough.
    xmlFreeDoc(doc);
    return nullptr;
  }
  xmlDocSetRootElement(doc, root);
  return doc;
}

xmlNode* NewElement(xmlDoc* doc, const std::string& name, const std::string& value) {
  if (!IsStorableText(value)) return nullptr;
  // The content argument stays null because libxml2 would read entity references in it: "a&amp;b"
  // would be stored as "a&b".
  xmlNode* element = xmlNewDocNode(doc, nullptr, Chars(name), nullptr);
  if (element == nullptr || value.empty()) return element;
  xmlNode* text = xmlNewDocText(doc, Chars(value));
  if (text == nullptr) {
    xmlFreeNode(element);
    return nullptr;
  }
  AppendChild(element, text);
  return element;
}

bool CanHoldChildren(xmlNode* node) { return node->type == XML_ELEMENT_NODE; }

// Overwrites the child's own links without telling its former neighbours, so a node still linked
// elsewhere would leave them pointing at it.
void AppendChild(xmlNode* parent, xmlNode* child) {
  child->parent = parent;
  child->next = nullptr;
  child->prev = parent->last;
  if (parent->last != nullptr) {
    parent->last->next = child;
  } else {
    parent->children = child;
  }
  parent->last = child;
}

bool MoveUnder(xmlNode* child, xmlNode* parent) {
  if (!CanHoldChildren(parent) || !CanBeChild(child)) return false;
  // The walk starts at the parent itself, so moving a node under itself is refused too. Linking a
  // node below its own descendant would make a loop that no tree walk could leave.
  for (xmlNode* ancestor = parent; ancestor != nullptr; ancestor = ancestor->parent) {
    if (ancestor == child) return false;
  }
  // Unlinking waits until the checks have passed, so a refused move leaves the tree as it was.
  xmlUnlinkNode(child);
  // Adoption returns 0 on success and does not link the node. If it fails, the subtree still gets
  // the new document pointer, so that AppendChild joins nodes of one document.
  if (child->doc != parent->doc &&
      xmlDOMWrapAdoptNode(nullptr, child->doc, child, parent->doc, parent, 0) != 0) {
    xmlSetTreeDoc(child, parent->doc);
  }
  AppendChild(parent, child);
  return true;
}

bool SetAttribute(xmlNode* element, const std::string& name, const std::string& value) {
  if (element->type != XML_ELEMENT_NODE || !IsStorableText(value)) return false;
  xmlAttr* existing = element->properties;
  // An attribute in a namespace is passed over: setting "id" leaves "x:id" alone and adds a
  // separate attribute.
  while (existing != nullptr && (existing->ns != nullptr || name != platform::XmlText(existing->name))) {
    existing = existing->next;
  }
  if (existing == nullptr) return xmlNewProp(element, Chars(name), Chars(value)) != nullptr;
  // The new text is made before the old is freed, so a failed allocation keeps the old value.
  // Pointers to the attribute stay valid, but those to its former text nodes do not.
  xmlNode* text = xmlNewDocText(element->doc, Chars(value));
  if (text == nullptr) return false;
  xmlFreeNodeList(existing->children);
  text->parent = reinterpret_cast<xmlNode*>(existing);
  existing->children = text;
  existing->last = text;
  return true;
}

}  // namespace xml_tree
