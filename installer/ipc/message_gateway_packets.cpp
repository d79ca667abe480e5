/*
 * Turns the gateway's packet structs into small XML texts and back. Each Build function pairs
 * element names with pointers to strings and hands the list to BuildXml; each Parse function makes
 * an empty struct and lets ReadXml fill it through such pointers. Start-up data takes its pairs
 * from kInitElements in both directions, so a field added to that table is both written and read.
 */
#include "installer/ipc/message_gateway_packets.h"

#include <utility>
#include <vector>

#include "foundation/xml/xml_parser.h"

namespace {

using Elements = std::vector<std::pair<const char*, const std::string*>>;

// The start-up values in the order they are sent.
constexpr std::pair<const char*, std::string GatewayInitData::*> kInitElements[] = {
    {"tempLocation", &GatewayInitData::tempLocation},
    {"installHelperPipeName", &GatewayInitData::installHelperPipeName},
    {"sessionId", &GatewayInitData::sessionId},
    {"isEDTWorkflow", &GatewayInitData::isEDTWorkflow},
    {"userGuid", &GatewayInitData::userGuid},
    {"userServiceLevel", &GatewayInitData::userServiceLevel},
    {"userServiceCode", &GatewayInitData::userServiceCode},
    {"countryCode", &GatewayInitData::countryCode},
    {"contextGUID", &GatewayInitData::contextGUID},
    {"contextInit", &GatewayInitData::contextInit},
};

// "<root>" with one child element per entry, in order.
std::string BuildXml(const char* root, const Elements& elements) {
  XMLParser parser;
  XMLNodeRef rootNode = nullptr;
  // Only the empty root is assembled as text; the values go in through the parser, unescaped here.
  // If this step fails, the caller gets an empty string.
  if (!parser.initWithXMLString(std::string("<") + root + "/>") || !parser.getRootNode(rootNode)) {
    return {};
  }
  for (const auto& [name, value] : elements) parser.addChildToNode(name, *value, rootNode);
  std::string text;
  parser.getXMLString(text);
  return text;
}

// Fills each entry from `query prefix + name`; missing values stay empty.
void ReadXml(const std::string& text, const std::string& prefix,
             const std::vector<std::pair<const char*, std::string*>>& elements) {
  XMLParser parser;
  // Text that does not parse leaves the targets as the caller made them, so they must start out
  // empty.
  if (!parser.initWithXMLString(text)) return;
  for (const auto& [name, value] : elements) parser.stringValueForXQuery(prefix + name, *value);
}

}  // namespace

std::string BuildInitDataXml(const GatewayInitData& data) {
  Elements elements;
  // The pointers lead into the caller's struct, which must outlive the list; BuildXml is done with
  // them when it returns.
  for (const auto& [name, member] : kInitElements) elements.emplace_back(name, &(data.*member));
  return BuildXml("init", elements);
}

GatewayInitData ParseInitDataXml(const std::string& text) {
  GatewayInitData data;
  std::vector<std::pair<const char*, std::string*>> elements;
  for (const auto& [name, member] : kInitElements) elements.emplace_back(name, &(data.*member));
  // With this prefix the query for sessionId is /init/sessionId, so a document with another root
  // yields nothing.
  ReadXml(text, "/init/", elements);
  return data;
}

std::string BuildPageMessageXml(const GatewayPageMessage& message) {
  return BuildXml("msg", {{"message", &message.message}, {"data", &message.data}});
}

GatewayPageMessage ParsePageMessageXml(const std::string& text) {
  GatewayPageMessage message;
  ReadXml(text, "/msg/", {{"message", &message.message}, {"data", &message.data}});
  return message;
}

std::string BuildProxyDataXml(const GatewayProxyData& data) {
  // A named string, because the element list holds its address until BuildXml returns.
  const std::string remember = data.remember ? "true" : "false";
  return BuildXml("proxydata",
                  {{"username", &data.username}, {"password", &data.password}, {"remember", &remember}});
}

GatewayProxyData ParseProxyDataXml(const std::string& text) {
  GatewayProxyData data;
  std::string remember;
  ReadXml(text, "//", {{"username", &data.username}, {"password", &data.password}, {"remember", &remember}});
  // A missing element leaves the text empty, which gives false.
  data.remember = remember == "true";
  return data;
}
