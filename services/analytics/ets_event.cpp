/*
 * Writes one event as the XML that the event-tracking service takes. The fields are fixed at
 * construction, while time and source are filled in by the manager just before toXML, which builds
 * the document node by node and gives up at the first failure.
 */
#include "services/analytics/ets_event.h"

#include <utility>

#include "foundation/xml/xml_parser.h"

namespace AnalyticsFramework {

ETSEvent::ETSEvent(std::string guid, ETSEventFields fields)
    : AnalyticsEvent(std::move(guid)), fields_(std::move(fields)) {}

bool ETSEvent::toXML(std::string& text) const {
  XMLParser document;
  XMLNodeRef root = nullptr;
  if (!document.initWithXMLString("<HostedServicesEvent/>") || !document.getRootNode(root)) {
    return false;
  }
  // The order here is the order of the elements in the document.
  const std::pair<const char*, const std::string&> elements[] = {
      {"eventGuid", guid()},
      {"eventDts", eventTime_},
      {"eventCode", fields_.eventCode},
      {"eventSubCode", fields_.eventSubCode},
      {"eventSource", eventSource_},
      {"userGuid", fields_.userGuid},
      {"eventRequestActionCode", fields_.requestActionCode},
      {"userTID", fields_.userTID},
      {"blob", fields_.blob},
  };
  for (const auto& [name, value] : elements) {
    if (!value.empty() && !document.addChildToNode(name, value, root)) return false;
  }
  XMLNodeRef parameters = nullptr;
  if (!document.addChildToNode("eventParamData", "", root, parameters)) return false;
  auto addParameter = [&](const std::string& name, const std::string& value) {
    XMLNodeRef parameter = nullptr;
    return document.addChildToNode("eventParam", value, parameters, parameter) &&
           document.addAttributeToNode(parameter, "name", name);
  };
  // Properties are written even when their value is empty, unlike the fields above and the
  // trailing parameters below.
  for (const auto& [name, value] : properties()) {
    if (!addParameter(name, value)) return false;
  }
  // These repeat values that already stand as elements, this time as named parameters.
  const std::pair<const char*, const std::string&> trailing[] = {
      {"event.guid", guid()},
      {"event.dts_end", eventTime_},
      {"event.user_guid", fields_.userGuid},
  };
  for (const auto& [name, value] : trailing) {
    if (!value.empty() && !addParameter(name, value)) return false;
  }
  // The caller's text is handed over only here, so an earlier failure leaves it as it was.
  return document.getXMLString(text);
}

}  // namespace AnalyticsFramework
