/*
 * Turns ingest events into the JSON text of a request. appendToJSONArray adds one event to the
 * caller's array, so several events can share a body, and IngestRequestBody wraps the finished
 * array; toJSON joins the two for a single event.
 */
#include "services/analytics/ingest_event.h"

#include <json/json.h>

namespace AnalyticsFramework {

IngestEvent::IngestEvent(std::string guid, std::string project, std::string ingestType,
                         int environment)
    : AnalyticsEvent(std::move(guid)),
      project_(std::move(project)),
      ingestType_(std::move(ingestType)),
      environment_(environment) {}

void IngestEvent::appendToJSONArray(Json::Value& events) const {
  Json::Value data(Json::objectValue);
  data["event.guid"] = guid();
  data["event.dts_start"] = time_;
  data["event.dts_end"] = time_;
  // This has to follow the three fixed members: operator[] overwrites, so in the opposite order
  // the fixed values would win over a property such as "event.dts_end".
  for (const auto& [name, value] : properties()) data[name] = value;

  Json::Value event(Json::objectValue);
  event["time"] = time_;
  event["project"] = project_;
  event["environment"] = environment_ == 1 ? "STAGE" : "PROD";
  event["ingesttype"] = ingestType_;
  event["data"] = std::move(data);
  events.append(std::move(event));
}

bool IngestEvent::toJSON(std::string& text) const {
  Json::Value events(Json::arrayValue);
  appendToJSONArray(events);
  text = IngestRequestBody(events);
  return true;
}

std::string IngestRequestBody(const Json::Value& events) {
  Json::Value body(Json::objectValue);
  body["events"] = events;
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, body);
}

}  // namespace AnalyticsFramework
