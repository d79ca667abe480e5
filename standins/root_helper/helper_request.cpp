/*
 * Turns the action XML of a request into a CreateProcessRequest and builds the reply XML.
 * ParseRequest checks the action type before it reads the arguments, and a failure gives no
 * request but a short error code, which the daemon passes to FailureReply. Whether the program may
 * be started is not decided here.
 */
#include "standins/root_helper/helper_request.h"

#include <cctype>

#include "foundation/xml/xml_parser.h"

namespace root_helper {
namespace {

// The source and destination pairs of the copy entries named `kind`.
bool ReadCopies(XMLParser& parser, const std::string& kind, std::vector<CopyEntry>& entries) {
  // Having no entries of this kind is fine and adds nothing, but one entry without a source or a
  // destination fails the whole request.
  int32_t count = 0;
  ZDNodeList nodes =
      parser.getNodeListForXQuery("/action/actionArgs/dependencies/" + kind, &count);
  for (int32_t i = 0; i < count; ++i) {
    const std::map<std::string, std::string> fields =
        parser.getMapFromNode(parser.getNodeAtIndexFromNodeList(nodes, i));
    const auto source = fields.find("source");
    const auto destination = fields.find("destination");
    if (source == fields.end() || destination == fields.end()) return false;
    entries.emplace_back(source->second, destination->second);
  }
  return true;
}

std::string Reply(const std::string& result, const std::string& codeName,
                  const std::string& code) {
  XMLParser parser;
  XMLNodeRef root = nullptr;
  std::string text;
  // If the XML cannot be built, the fixed text reports Fail even where the result was Success.
  if (!parser.initWithXMLString("<output/>") || !parser.getRootNode(root) ||
      !parser.addChildToNode("result", result, root) ||
      !parser.addChildToNode(codeName, code, root) || !parser.getXMLString(text)) {
    return "<output><result>Fail</result></output>";
  }
  return text;
}

}  // namespace

std::optional<CreateProcessRequest> ParseRequest(const std::string& xml, std::string& error) {
  XMLParser parser;
  std::string type;
  if (!parser.initWithXMLString(xml) || !parser.stringValueForXQuery("/action/actionType", type)) {
    error = "InvalidRequest";
    return std::nullopt;
  }
  if (type != "createProcess") {
    error = "UnsupportedAction";
    return std::nullopt;
  }
  CreateProcessRequest request;
  std::string wait;
  // The cmdArgs element must be present but may be empty, for a program without arguments.
  if (!parser.stringValueForXQuery("/action/actionArgs/processPath", request.processPath) ||
      request.processPath.empty() || request.processPath[0] != '/' ||
      !parser.nodeExistsXQuery("/action/actionArgs/cmdArgs")) {
    error = "InvalidRequest";
    return std::nullopt;
  }
  parser.stringValueListForXQuery("/action/actionArgs/cmdArgs/cmdArg", request.arguments);
  parser.stringValueForXQuery("/action/actionArgs/waitForFinish", wait);
  // "TRUE" and "True" count as true as well. A missing element leaves the text empty and so means
  // false, as does "1".
  for (char& c : wait) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  request.waitForFinish = wait == "true";
  if (!ReadCopies(parser, "file", request.files) ||
      !ReadCopies(parser, "folder", request.folders)) {
    error = "InvalidRequest";
    return std::nullopt;
  }
  return request;
}

std::string SuccessReply(const std::string& retCode) { return Reply("Success", "retCode", retCode); }

std::string FailureReply(const std::string& errCode) { return Reply("Fail", "errCode", errCode); }

}  // namespace root_helper
