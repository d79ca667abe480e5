#ifndef SERVICES_ANALYTICS_ETS_API_H_
#define SERVICES_ANALYTICS_ETS_API_H_

#include <string>

namespace tarvo {
class Logger;
}

// The event-tracking back end's function set, over the process-wide ETSManager. Results are
// the analytics result codes (analytics_manager.h); a null required argument, or an empty event
// code or sub-code, gives -3 before the manager is reached. The order of use: ETSInitialize and
// ETSCreateClientAppDescriptor once; per event ETSCreateEvent, ETSAddEventProperty for each
// property, ETSSendEvent with the descriptor; at the end ETSWaitForQueuedEvents and
// ETSTerminate. A handle is valid until its event is sent.
namespace AnalyticsFramework {

int ETSInitialize(tarvo::Logger* logger, unsigned environment, const char* proxyUserName,
                  const char* proxyPassword);
// A base URL that replaces the environment's host, after ETSInitialize.
int ETSSetHost(const char* baseUrl);
int ETSWaitForQueuedEvents(unsigned seconds);
int ETSSetProxyCredentials(const char* userName, const char* password);
int ETSCreateClientAppDescriptor(std::string* descriptorHandle, const char* clientAppName,
                                 const char* clientAppVersion, const char* etsPrefix);
// The last four may be null.
int ETSCreateEvent(std::string* eventHandle, const char* eventCode, const char* eventSubCode,
                   const char* userGuid, const char* requestActionCode, const char* userTID,
                   const char* blob);
int ETSAddEventProperty(const char* eventHandle, const char* name, const char* value);
int ETSSendEvent(const char* descriptorHandle, const char* eventHandle, int sendMode);
// Stops the sender (what is queued is sent first) and ends the instance.
int ETSTerminate();

}  // namespace AnalyticsFramework

#endif  // SERVICES_ANALYTICS_ETS_API_H_
