/*
 * Posts analytics events to the ingest service as JSON. createEvent stores an event under a new
 * GUID, and sendEvents later turns a batch of stored events into one request body, which is posted
 * and, on most failures, posted once more. initialize sets the address and starts the sender, so
 * setHost has to come after it to have an effect. The environment is read when an event is
 * created, so a later change does not touch events that already exist.
 */
#include "services/analytics/ingest_manager.h"

#include <json/json.h>

#include "foundation/logging/logger.h"
#include "services/analytics/analytics_text.h"
#include "services/analytics/ingest_event.h"
#include "services/analytics/manager_instance.h"
#include "services/analytics/workflow_id_files.h"

namespace AnalyticsFramework {
namespace {

constexpr char kCategory[] = "IngestManager";
constexpr char kStageBaseUrl[] = "https://ingest-stage.zelvo.invalid";
constexpr char kProductionBaseUrl[] = "https://ingest.zelvo.invalid";
constexpr std::chrono::seconds kRetryPause{1};

ManagerInstance<IngestManager>& Instance() {
  // A function-local static is built on first use, and C++ guarantees that this happens once even
  // when several threads arrive together.
  static ManagerInstance<IngestManager> instance;
  return instance;
}

// The bootstrapper's workflow id without its braces.
std::string WorkflowIdWithoutBraces() {
  // Cuts off the first and the last character: "{5A0C}" gives "5A0C" and "{}" gives an empty text.
  // The size check keeps size() - 2 from wrapping around for shorter ids.
  const std::string id = getAnalyticsWorkflowID(0);
  return id.size() >= 2 ? id.substr(1, id.size() - 2) : "";
}

}  // namespace

std::string IngestBaseUrl(int environment) {
  return environment == 1 ? kStageBaseUrl : kProductionBaseUrl;
}

std::shared_ptr<IngestManager> IngestManager::getInstance() { return Instance().get(); }

void IngestManager::destroyInstance() { Instance().destroy(); }

IngestManager::IngestManager() : AnalyticsManager(true) {}

// The sender calls sendEvents, so it stops while this object is still whole.
IngestManager::~IngestManager() { terminate(); }

int IngestManager::initialize(tarvo::Logger* logger, int environment, const char* proxyUserName,
                              const char* proxyPassword) {
  setLogger(logger);
  environment_ = environment;
  // The address and the proxy credentials are set before startProcessor, so the sender thread
  // finds them in place for its first request.
  setAddress(IngestBaseUrl(environment), kIngestPath);
  setProxyCredentials(proxyUserName, proxyPassword);
  startProcessor();
  return kAnalyticsSuccess;
}

int IngestManager::setHost(const std::string& baseUrl) {
  setBaseUrl(baseUrl);
  return kAnalyticsSuccess;
}

int IngestManager::createEvent(std::string& handle, const std::string& project,
                               const std::string& ingestType) {
  std::string guid;
  // On failure nothing is stored and the caller's handle keeps its old value.
  if (!createLowerCaseGUID(guid)) return kAnalyticsPropertyFailure;
  insertEvent(std::make_unique<IngestEvent>(guid, project, ingestType, environment_));
  handle = guid;
  return kAnalyticsSuccess;
}

// Expects a batch whose records share one batch key, because one request carries one key. Records
// without an event or without a key are logged and left out, and the rest still go.
int IngestManager::sendEvents(const std::vector<AnalyticsData*>& batch) {
  tarvo::Logger* const log = logger();
  std::string key;
  Json::Value events(Json::arrayValue);
  for (AnalyticsData* record : batch) {
    if (record == nullptr || !record->event) {
      tarvo::LogTo(log, tarvo::kLogLevelWarn, kCategory, "Data not found in vector");
      continue;
    }
    if (record->batchKey.empty()) {
      tarvo::LogTo(log, tarvo::kLogLevelWarn, kCategory, "cadId not found in data");
      continue;
    }
    key = record->batchKey;
    // The cast relies on createEvent, which stores its events as IngestEvent objects.
    auto& event = static_cast<IngestEvent&>(*record->event);
    event.setTime(getISO8601TimeStamp(clock().now()));
    const bool hasDevice = event.hasProperty("event.device_guid");
    const bool hasSession = event.hasProperty("event.session_guid");
    // The workflow id is looked up only when at least one of the two properties is absent. A value
    // the caller has set is kept.
    if (!hasDevice || !hasSession) {
      const std::string workflowId = WorkflowIdWithoutBraces();
      if (!hasDevice) event.addProperty("event.device_guid", workflowId);
      if (!hasSession) event.addProperty("event.session_guid", workflowId);
    }
    event.appendToJSONArray(events);
  }
  const std::string body = IngestRequestBody(events);
  const HTTPHeaderMap query = {{"api_key", key}};
  const HTTPHeaderMap headers = {{"Content-Type", "application/json"}, {"x-api-key", key}};

  std::string reply;
  int result = sendHTTPRequest(reply, body, query, headers);
  if (result == kAnalyticsSuccess || result == kAnalyticsProxyAuthRequired) return result;
  tarvo::LogTo(log, tarvo::kLogLevelInfo, kCategory,
               "Ingest: Event response not successful; trying once again...");
  clock().sleepFor(kRetryPause);
  // The body was built once above, so the second attempt repeats the same events with the same
  // times and GUIDs. Its result is the one returned, whatever the first attempt gave.
  result = sendHTTPRequest(reply, body, query, headers);
  if (result != kAnalyticsSuccess) {
    tarvo::LogTo(log, tarvo::kLogLevelInfo, kCategory,
                 "Ingest: Retrial also failed; Ignoring this event...");
  }
  return result;
}

}  // namespace AnalyticsFramework
