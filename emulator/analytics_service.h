#ifndef EMULATOR_ANALYTICS_SERVICE_H_
#define EMULATOR_ANALYTICS_SERVICE_H_

#include <memory>

#include "emulator/service.h"
#include "emulator/service_records.h"

namespace emulator {

// The analytics ingest service: takes a POST of a JSON batch ({"events": [...]}) that names
// its API key in the query ("api_key"), records each event and answers 200 with an empty JSON
// object; 400 without a key or for a body that is not such a batch. POST only.
class IngestService : public Service {
 public:
  explicit IngestService(std::shared_ptr<ServiceRecords> records) : records_(std::move(records)) {}
  Reply Answer(const RecordedRequest& request, const ServerInfo& server) override;

 private:
  std::shared_ptr<ServiceRecords> records_;
};

// The event-tracking service: takes a POST of an XML event list and acknowledges its event as
// <EventList><EventAck eventGuid="..."/></EventList>, echoing the first eventGuid element of
// the body, and records it; 400 when the body has none that is a GUID. POST only. A wrong
// acknowledgement is scripted as a fault whose body acknowledges another GUID.
class EventTrackingService : public Service {
 public:
  explicit EventTrackingService(std::shared_ptr<ServiceRecords> records)
      : records_(std::move(records)) {}
  Reply Answer(const RecordedRequest& request, const ServerInfo& server) override;

 private:
  std::shared_ptr<ServiceRecords> records_;
};

}  // namespace emulator

#endif  // EMULATOR_ANALYTICS_SERVICE_H_
