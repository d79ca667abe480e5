/*
 * Helpers for the analytics wrappers: they reach the running application context, turn integers
 * into text and pull the parameters out of an install result by an XQuery. Nothing is kept between
 * calls.
 */
#include "services/analytics/wrapper_support.h"

#include "foundation/text/string_utils.h"
#include "foundation/xml/xml_parser.h"
#include "installer/app/application_context.h"

namespace services {

ApplicationContext& Context() { return *ApplicationContext::getInstance(); }

std::string Decimal(int64_t value) {
  std::string text;
  StringUtils::utilInt64ToString(value, text);
  return text;
}

std::optional<std::vector<std::pair<std::string, std::string>>> InstallResultParams(
    const std::string& installResultXml) {
  XMLParser document;
  // Only text that cannot be parsed gives no value; a valid document without params gives an empty
  // list.
  if (!document.initWithXMLString(installResultXml)) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> params;
  int32_t count = 0;
  ZDNodeList nodes = document.getNodeListForXQuery("//install_result/ets_params/param", &count);
  for (int32_t i = 0; i < count; ++i) {
    XMLNodeRef node = document.getNodeAtIndexFromNodeList(nodes, i);
    const auto attributes = document.getAttributeMapFromNode(node);
    const auto name = attributes.find("name");
    const auto text = document.getMapOfNode(node);
    // A param without a name or text still adds a pair, with an empty string in that place.
    params.emplace_back(name == attributes.end() ? "" : name->second,
                        text.empty() ? "" : text.begin()->second);
  }
  return params;
}

}  // namespace services
