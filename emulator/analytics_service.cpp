/*
 * Two emulated analytics endpoints check a posted body, store it in the shared service records and
 * send back the acknowledgement a client expects. Each checks the method first, then the content,
 * and records nothing from a request it refuses.
 */
#include "emulator/analytics_service.h"

#include <string>
#include <string_view>

#include "emulator/web_text.h"

namespace emulator {
namespace {

// The text of the first <eventGuid> element, "" when there is none.
std::string FirstEventGuid(const std::string& body) {
  static constexpr std::string_view kOpen = "<eventGuid>";
  // The tag must match exactly, so an element with attributes is not found.
  const size_t start = body.find(kOpen);
  if (start == std::string::npos) return "";
  // Any '<' ends the text, not just the closing tag: "<eventGuid>ab<x/>" yields "ab".
  const size_t end = body.find('<', start + kOpen.size());
  if (end == std::string::npos) return "";
  return body.substr(start + kOpen.size(), end - start - kOpen.size());
}

// Only hexadecimal digits and dashes are echoed, so nothing posted becomes markup of the reply.
bool IsGuidText(const std::string& text) {
  // This also refuses a body without the element, for which FirstEventGuid gives an empty text.
  if (text.empty()) return false;
  for (const char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '-') return false;
  }
  return true;
}

}  // namespace

Reply IngestService::Answer(const RecordedRequest& request, const ServerInfo&) {
  if (request.method != "POST") return MethodNotAllowed("POST");
  const auto parameters = QueryParameters(request.target);
  const auto key = parameters.find("api_key");
  if (key == parameters.end() || key->second.empty()) {
    return StatusReply(400, "the ingest request lacks api_key\n");
  }
  Json::Value batch;
  // The order matters: indexing by name is valid only on an object. A missing "events" reads as
  // null, which is no array.
  if (!ParseJson(request.body, batch) || !batch.isObject() || !batch["events"].isArray()) {
    return StatusReply(400, "the ingest body is not a JSON object with an events array\n");
  }
  // The elements are stored as they come, and an empty array is accepted.
  for (const Json::Value& event : batch["events"]) records_->AddIngestEvent(event);
  Reply reply;
  reply.headers = {{"Content-Type", "application/json"}};
  reply.body = ReplyBody::Text("{}");
  return reply;
}

Reply EventTrackingService::Answer(const RecordedRequest& request, const ServerInfo&) {
  if (request.method != "POST") return MethodNotAllowed("POST");
  const std::string guid = FirstEventGuid(request.body);
  if (!IsGuidText(guid)) return StatusReply(400, "the event list names no eventGuid\n");
  records_->AddTrackedEvent({guid, request.body});
  Reply reply;
  reply.headers = {{"Content-Type", "text/xml"}};
  reply.body = ReplyBody::Text("<EventList><EventAck eventGuid=\"" + guid + "\"/></EventList>");
  return reply;
}

}  // namespace emulator
