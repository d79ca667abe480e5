#ifndef FOUNDATION_XML_XML_NODE_LIST_H_
#define FOUNDATION_XML_XML_NODE_LIST_H_

#include <utility>
#include <vector>

#include "foundation/xml/xml_parser.h"

// The nodes of one query result, in result order; what a ZDNodeList points to.
class XMLNodeList {
 public:
  explicit XMLNodeList(std::vector<XMLNodeRef> nodes) : nodes_(std::move(nodes)) {}
  const std::vector<XMLNodeRef>& nodes() const { return nodes_; }

 private:
  std::vector<XMLNodeRef> nodes_;
};

#endif  // FOUNDATION_XML_XML_NODE_LIST_H_
