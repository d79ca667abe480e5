/*
 * Runs an XPath query once, in the constructor, and keeps either a node set or an error text.
 * Success is judged by the error text being empty, so each failing path has to set one. The
 * accessors read the kept result and treat a missing one as zero items. The nodes handed out
 * belong to the document, which must outlive their use.
 */
#include "foundation/xml/xpath_evaluation.h"

#include <libxml/xmlerror.h>

#include "foundation/xml/xml_tree.h"
#include "platform/bundle/libxml_reader.h"

namespace {

// libxml2 leaves the message empty when a context has its own error handler; these are its
// texts for the XPath error codes, in code order from XML_XPATH_EXPRESSION_OK.
const char* const kXPathErrorTexts[] = {
    "Ok",
    "Number encoding",
    "Unfinished literal",
    "Start of literal",
    "Expected $ for variable reference",
    "Undefined variable",
    "Invalid predicate",
    "Invalid expression",
    "Missing closing curly brace",
    "Unregistered function",
    "Invalid operand",
    "Invalid type",
    "Invalid number of arguments",
    "Invalid context size",
    "Invalid context position",
    "Memory allocation error",
    "Syntax error",
    "Resource error",
    "Sub resource error",
    "Undefined namespace prefix",
    "Encoding error",
    "Char out of XML range",
};

void SuppressPrinting(void*, xmlErrorPtr) {}

std::string DescribeXPathError(const xmlError& error) {
  if (error.message != nullptr) return error.message;
  // The table is indexed by distance from the first XPath code: seven past XML_XPATH_EXPRESSION_OK
  // gives "Invalid expression". Index 0 is left out because "Ok" would not describe a failure, and
  // codes outside the table are reported by number.
  const int index = error.code - XML_XPATH_EXPRESSION_OK;
  const int known = static_cast<int>(sizeof kXPathErrorTexts / sizeof kXPathErrorTexts[0]);
  if (index > 0 && index < known) return kXPathErrorTexts[index];
  return "XPath error " + std::to_string(error.code);
}

}  // namespace

XPathEvaluation::XPathEvaluation(xmlDoc* document, const std::string& query) {
  // libxml2 reads the query as a C string, so "/a", NUL, "/b" would otherwise run as the different
  // query "/a".
  if (query.empty() || query.find('\0') != std::string::npos) {
    error_ = "Invalid expression";
    return;
  }
  context_.reset(xmlXPathNewContext(document));
  if (context_ == nullptr) {
    error_ = "Memory allocation error";
    return;
  }
  context_->node = reinterpret_cast<xmlNode*>(document);
  context_->error = SuppressPrinting;
  {
    platform::QuietXmlErrors quiet;
    result_.reset(xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(query.c_str()),
                                         context_.get()));
  }
  if (result_ == nullptr) {
    // Null means the query failed to compile or run. A valid query that matches nothing still
    // gives a result, with no nodes in it.
    error_ = DescribeXPathError(context_->lastError);
  } else if (result_->type != XPATH_NODESET) {
    error_ = "Expression does not select nodes";
    // Dropping the result makes size() return 0 after an error, for example for count(//a), which
    // yields a number.
    result_.reset();
  }
}

size_t XPathEvaluation::size() const {
  if (result_ == nullptr || result_->nodesetval == nullptr) return 0;
  return static_cast<size_t>(result_->nodesetval->nodeNr);
}

bool XPathEvaluation::stringValueAt(size_t index, std::string& value) const {
  if (index >= size()) return false;
  xmlNode* node = result_->nodesetval->nodeTab[index];
  // A namespace item is really an xmlNs. Only the type field may be read through the xmlNode
  // pointer, as it sits at the same place in both structs; the value is the namespace URI.
  if (node != nullptr && node->type == XML_NAMESPACE_DECL) {
    value = platform::XmlText(reinterpret_cast<xmlNs*>(node)->href);
    return true;
  }
  return xml_tree::StringValue(node, value);
}

// The list can be shorter than size(), so its positions need not match the indexes that
// stringValueAt takes.
std::vector<xmlNode*> XPathEvaluation::nodes() const {
  std::vector<xmlNode*> list;
  for (size_t i = 0; i < size(); ++i) {
    xmlNode* node = result_->nodesetval->nodeTab[i];
    if (node != nullptr && node->type != XML_NAMESPACE_DECL) list.push_back(node);
  }
  return list;
}
