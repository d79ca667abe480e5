#ifndef FOUNDATION_XML_XPATH_EVALUATION_H_
#define FOUNDATION_XML_XPATH_EVALUATION_H_

#include <libxml/xpath.h>

#include <memory>
#include <string>
#include <vector>

// One XPath 1.0 query evaluated with the document node as context. A query must select nodes;
// one that yields a number, text or boolean counts as an error. Namespace nodes, which libxml2
// hands out as temporary copies, are left out of `nodes`.
class XPathEvaluation {
 public:
  XPathEvaluation(xmlDoc* document, const std::string& query);

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  size_t size() const;
  // False for an item without a string value.
  bool stringValueAt(size_t index, std::string& value) const;
  std::vector<xmlNode*> nodes() const;

 private:
  struct ContextDeleter {
    void operator()(xmlXPathContext* context) const { xmlXPathFreeContext(context); }
  };
  struct ObjectDeleter {
    void operator()(xmlXPathObject* object) const { xmlXPathFreeObject(object); }
  };

  std::unique_ptr<xmlXPathContext, ContextDeleter> context_;
  std::unique_ptr<xmlXPathObject, ObjectDeleter> result_;
  std::string error_;
};

#endif  // FOUNDATION_XML_XPATH_EVALUATION_H_
