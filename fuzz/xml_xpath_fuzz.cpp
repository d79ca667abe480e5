// XML documents as the installer reads them (configuration, manifests, validation data,
// catalogues, packet texts) and the kinds of XPath query it puts to them. The first byte picks
// the query, the rest is the document.

#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "foundation/xml/xml_parser.h"
#include "fuzz/fuzz_support.h"

namespace {

const char* const kQueries[] = {
    "//manifest/version",
    "//manifest/asset_list/asset",
    "//validationInfo/segmentSize",
    "/plist/dict/key[text()='ProductDetails']/following-sibling::*[1]",
    "/*/*",
    "//*[@*]",
    "//text()",
    "count(//*)",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Cursor input(data, size);
  const std::string query = kQueries[input.Byte() % std::size(kQueries)];
  XMLParser parser;
  if (!parser.initWithXMLString(std::string(input.Rest()))) return 0;
  std::string text;
  parser.getXMLString(text);
  parser.nodeExistsXQuery(query);
  parser.stringValueForXQuery(query, text);
  std::vector<std::string> values;
  parser.stringValueListForXQuery(query, values);
  int32_t count = 0;
  ZDNodeList list = parser.getNodeListForXQuery(query, &count);
  for (int32_t i = 0; i < count && i < 8; ++i) {
    XMLNodeRef node = parser.getNodeAtIndexFromNodeList(list, i);
    parser.getNodeXMLStringOfNode(node, text);
    parser.getNodeXMLString(node, text);
    parser.getMapFromNode(node);
    parser.getAttributeMapFromNode(node);
  }
  return 0;
}
