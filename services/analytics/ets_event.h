#ifndef SERVICES_ANALYTICS_ETS_EVENT_H_
#define SERVICES_ANALYTICS_ETS_EVENT_H_

#include <string>

#include "services/analytics/analytics_event.h"

namespace AnalyticsFramework {

// The fields an event-tracking event is created with; the optional ones may stay empty.
struct ETSEventFields {
  std::string eventCode;
  std::string eventSubCode;
  std::string userGuid;
  std::string requestActionCode;
  std::string userTID;
  std::string blob;
};

// An event of the event-tracking service, written as a HostedServicesEvent element: eventGuid,
// eventDts, eventCode, eventSubCode, eventSource, userGuid, eventRequestActionCode, userTID and
// blob (each only when not empty), then eventParamData with one eventParam per property in
// order (the name as attribute, the value as text) and "event.guid", "event.dts_end" and
// "event.user_guid" after them (each only when not empty).
class ETSEvent : public AnalyticsEvent {
 public:
  ETSEvent(std::string guid, ETSEventFields fields);

  bool toXML(std::string& text) const override;

  // Set when the event is sent.
  void setEventTime(const std::string& time) { eventTime_ = time; }
  void setEventSource(const std::string& source) { eventSource_ = source; }

 private:
  const ETSEventFields fields_;
  std::string eventTime_;
  std::string eventSource_;
};

}  // namespace AnalyticsFramework

#endif  // SERVICES_ANALYTICS_ETS_EVENT_H_
