#ifndef SERVICES_ANALYTICS_INGEST_MANAGER_H_
#define SERVICES_ANALYTICS_INGEST_MANAGER_H_

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "services/analytics/analytics_manager.h"

namespace AnalyticsFramework {

// The base URL of the analytics ingest service of an environment: stage for 1, production for
// any other. Both are settings of the build, overridden through setHost.
std::string IngestBaseUrl(int environment);
inline constexpr char kIngestPath[] = "/ingest/";

// The Ingest back end: events sent as JSON to the analytics ingest service. Queued events of
// one batch key go in one POST, the key as the "api_key" query and the "x-api-key" header, with
// one retry a second later unless the proxy wants credentials.
//
// One process-wide instance (ManagerInstance): destroyInstance ends it and the next getInstance
// makes a fresh, uninitialised one.
// Thread safety: every operation may be called from any thread.
class IngestManager : public AnalyticsManager {
 public:
  static std::shared_ptr<IngestManager> getInstance();
  static void destroyInstance();

  IngestManager();
  ~IngestManager() override;

  // Sets the address of the environment (1 stage, anything else production), the proxy
  // credentials (a null one is left empty) and starts the sender thread.
  int initialize(tarvo::Logger* logger, int environment, const char* proxyUserName,
                 const char* proxyPassword);
  // Posts to this base URL ("https://host", optionally with a port and a path) from now on.
  int setHost(const std::string& baseUrl);
  // 0 with the new event's handle, or -2 when no GUID can be made.
  int createEvent(std::string& handle, const std::string& project, const std::string& ingestType);

  int sendEvents(const std::vector<AnalyticsData*>& batch) override;

 private:
  std::atomic<int> environment_{0};
};

}  // namespace AnalyticsFramework

#endif  // SERVICES_ANALYTICS_INGEST_MANAGER_H_
