#ifndef EMULATOR_SERVICE_RECORDS_H_
#define EMULATOR_SERVICE_RECORDS_H_

#include <json/value.h>

#include <mutex>
#include <string>
#include <vector>

namespace emulator {

// Survey answers posted for a context.
struct PostedAnswers {
  std::string context;
  std::string body;
};

// An event the event-tracking service acknowledged.
struct TrackedEvent {
  std::string guid;
  std::string body;  // the posted event list
};

// A log file the upload service took.
struct UploadedLog {
  std::string clientId;  // the "X-Api-Key"
  std::string content;
};

// What the services took in, for tests and the control route; requests they refused are only
// in the request log. Thread-safe.
class ServiceRecords {
 public:
  void AddAnswers(PostedAnswers answers);
  void AddIngestEvent(Json::Value event);
  void AddTrackedEvent(TrackedEvent event);
  void AddUploadedLog(UploadedLog log);

  std::vector<PostedAnswers> answers() const;
  std::vector<Json::Value> ingestEvents() const;
  std::vector<TrackedEvent> trackedEvents() const;
  std::vector<UploadedLog> uploadedLogs() const;

 private:
  mutable std::mutex mutex_;
  std::vector<PostedAnswers> answers_;
  std::vector<Json::Value> ingestEvents_;
  std::vector<TrackedEvent> trackedEvents_;
  std::vector<UploadedLog> uploadedLogs_;
};

}  // namespace emulator

#endif  // EMULATOR_SERVICE_RECORDS_H_
