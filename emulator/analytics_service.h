#ifndef EMULATOR_ANALYTICS_SERVICE_H_
#define EMULATOR_ANALYTICS_SERVICE_H_

#include "emulator/service.h"

namespace emulator {

// The analytics ingest service: takes a POST of a JSON batch that names its API key in the
// query ("api_key") and answers 200 with an empty JSON object; 400 without a key. POST only.
// What was posted is read back from the server's request log.
class IngestService : public Service {
 public:
  Reply Answer(const RecordedRequest& request, const ServerInfo& server) override;
};

// The event-tracking service: takes a POST of an XML event list and acknowledges its event as
// <EventList><EventAck eventGuid="..."/></EventList>, echoing the first eventGuid element of
// the body; 400 when the body has none that is a GUID. POST only.
class EventTrackingService : public Service {
 public:
  Reply Answer(const RecordedRequest& request, const ServerInfo& server) override;
};

}  // namespace emulator

#endif  // EMULATOR_ANALYTICS_SERVICE_H_
