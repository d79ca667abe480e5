#ifndef SERVICES_ANALYTICS_INGEST_EVENT_H_
#define SERVICES_ANALYTICS_INGEST_EVENT_H_

#include <string>

#include "services/analytics/analytics_event.h"

namespace Json {
class Value;
}

namespace AnalyticsFramework {

// An event of the analytics ingest service, written as one JSON object of an "events" array:
// "time", "project", "environment" ("STAGE" for environment 1, else "PROD"), "ingesttype" and
// "data", which holds "event.guid", "event.dts_start" and "event.dts_end" (both the time) and
// then every property, a property of one of those three names replacing it.
class IngestEvent : public AnalyticsEvent {
 public:
  IngestEvent(std::string guid, std::string project, std::string ingestType, int environment);

  // {"events":[this event]}, on one line.
  bool toJSON(std::string& text) const override;
  void appendToJSONArray(Json::Value& events) const;

  // The moment of the send; empty until then.
  void setTime(const std::string& time) { time_ = time; }

 private:
  std::string time_;
  const std::string project_;
  const std::string ingestType_;
  const int environment_;
};

// The compact one-line JSON text of {"events": events}.
std::string IngestRequestBody(const Json::Value& events);

}  // namespace AnalyticsFramework

#endif  // SERVICES_ANALYTICS_INGEST_EVENT_H_
