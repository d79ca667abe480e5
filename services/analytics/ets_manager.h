#ifndef SERVICES_ANALYTICS_ETS_MANAGER_H_
#define SERVICES_ANALYTICS_ETS_MANAGER_H_

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "services/analytics/analytics_manager.h"
#include "services/analytics/ets_event.h"

namespace AnalyticsFramework {

struct ETSAddress {
  std::string baseUrl;
  std::string path;
};

// The event-tracking service's address by environment number: 1 development, 2 QA, 3 QA with
// "?env=qa2", 4 and 6 stage, 5 stage with "?env=PR-Prod", anything else production. The four
// hosts are settings of the build; setHost replaces the host and keeps the path.
ETSAddress ETSAddressForEnvironment(unsigned environment);

// The event-tracking back end: each event posted alone as XML to the event-tracking service,
// which acknowledges it by its GUID; an event that is not acknowledged is posted once more a
// second later, then given up. Events are sent on behalf of a client-application descriptor,
// whose handle is the batch key of the send.
//
// One process-wide instance, made and ended as the IngestManager.
// Thread safety: every operation may be called from any thread.
class ETSManager : public AnalyticsManager {
 public:
  static std::shared_ptr<ETSManager> getInstance();
  static void destroyInstance();

  ETSManager();
  ~ETSManager() override;

  int initialize(tarvo::Logger* logger, unsigned environment, const char* proxyUserName,
                 const char* proxyPassword);
  // Posts to this base URL from now on, with the environment's path.
  int setHost(const std::string& baseUrl);
  // A descriptor whose event source is prefix.name.version; 0 with its handle, or -2 when no
  // GUID can be made. Descriptors last as long as the instance.
  int createClientAppDescriptor(std::string& handle, const std::string& clientAppName,
                                const std::string& clientAppVersion, const std::string& etsPrefix);
  // 0 with the new event's handle, or -2 when no GUID can be made.
  int createEvent(std::string& handle, ETSEventFields fields);

  // Sends the batch's first record: -3 for none, -8 when its descriptor is unknown, -6 when its
  // XML cannot be built, the request's result when it fails, otherwise 0.
  int sendEvents(const std::vector<AnalyticsData*>& batch) override;

 private:
  bool findEventSource(const std::string& descriptor, std::string& source);
  // The request body: the event's HostedServicesEvent inside an eventList; false when it
  // cannot be built.
  bool buildRequestBody(const ETSEvent& event, std::string& body) const;

  std::mutex descriptorsMutex_;
  std::map<std::string, std::string> descriptors_;  // handle -> event source
};

}  // namespace AnalyticsFramework

#endif  // SERVICES_ANALYTICS_ETS_MANAGER_H_
