#ifndef SERVICES_ANALYTICS_INGEST_API_H_
#define SERVICES_ANALYTICS_INGEST_API_H_

#include <string>

namespace tarvo {
class Logger;
}

// The Ingest back end's function set, over the process-wide IngestManager. Results are the
// analytics result codes (analytics_manager.h); a null or empty required text gives -3 before
// the manager is reached. The order of use: IngestInitialize once; per event IngestCreateEvent,
// IngestAddEventProperty for each property, IngestSendEvent; at the end
// IngestWaitForQueuedEvents and IngestTerminate. A handle is valid until its event is sent.
namespace AnalyticsFramework {

int IngestInitialize(tarvo::Logger* logger, int environment, const char* proxyUserName,
                     const char* proxyPassword);
int IngestWaitForQueuedEvents(unsigned seconds);
// A base URL such as "https://host" or "http://127.0.0.1:8080/prefix".
int IngestSetHost(const char* baseUrl);
int IngestSetProxyCredentials(const char* userName, const char* password);
int IngestCreateEvent(std::string* eventHandle, const char* project, const char* ingestType);
int IngestAddEventProperty(const char* eventHandle, const char* name, const char* value);
int IngestSendEvent(const char* batchKey, const char* eventHandle, int sendMode);
// Stops the sender (what is queued is sent first) and ends the instance.
int IngestTerminate();

}  // namespace AnalyticsFramework

#endif  // SERVICES_ANALYTICS_INGEST_API_H_
