/*
 * Gives the event-tracking manager a C-like set of functions. Each one that takes required texts
 * checks them, then forwards to the process-wide instance and returns its result code. The shared
 * pointer from getInstance lives until the forwarded call ends, so a concurrent ETSTerminate can't
 * destroy the manager in the middle of it.
 */
#include "services/analytics/ets_api.h"

#include "services/analytics/ets_manager.h"

namespace AnalyticsFramework {
namespace {

bool IsEmpty(const char* text) { return text == nullptr || *text == '\0'; }
std::string TextOrEmpty(const char* text) { return text == nullptr ? "" : text; }

}  // namespace

int ETSInitialize(tarvo::Logger* logger, unsigned environment, const char* proxyUserName,
                  const char* proxyPassword) {
  return ETSManager::getInstance()->initialize(logger, environment, proxyUserName, proxyPassword);
}

int ETSSetHost(const char* baseUrl) {
  // An empty URL is refused like a null one, so the host can't be blanked by this call.
  if (IsEmpty(baseUrl)) return kAnalyticsInvalidArgument;
  return ETSManager::getInstance()->setHost(baseUrl);
}

int ETSWaitForQueuedEvents(unsigned seconds) {
  return ETSManager::getInstance()->waitForQueuedEvents(seconds);
}

int ETSSetProxyCredentials(const char* userName, const char* password) {
  // Empty texts pass, unlike null ones.
  if (userName == nullptr || password == nullptr) return kAnalyticsInvalidArgument;
  return ETSManager::getInstance()->setProxyCredentials(userName, password);
}

int ETSCreateClientAppDescriptor(std::string* descriptorHandle, const char* clientAppName,
                                 const char* clientAppVersion, const char* etsPrefix) {
  if (descriptorHandle == nullptr || clientAppName == nullptr || clientAppVersion == nullptr ||
      etsPrefix == nullptr) {
    return kAnalyticsInvalidArgument;
  }
  return ETSManager::getInstance()->createClientAppDescriptor(*descriptorHandle, clientAppName,
                                                              clientAppVersion, etsPrefix);
}

int ETSCreateEvent(std::string* eventHandle, const char* eventCode, const char* eventSubCode,
                   const char* userGuid, const char* requestActionCode, const char* userTID,
                   const char* blob) {
  // IsEmpty also covers null, so both codes can be turned into strings below.
  if (eventHandle == nullptr || IsEmpty(eventCode) || IsEmpty(eventSubCode)) {
    return kAnalyticsInvalidArgument;
  }
  // The braces fill ETSEventFields by position. All six are strings, so a changed order would
  // still compile and send values under the wrong names. Optional nulls become empty, and toXML
  // leaves empty fields out.
  return ETSManager::getInstance()->createEvent(
      *eventHandle, {eventCode, eventSubCode, TextOrEmpty(userGuid), TextOrEmpty(requestActionCode),
                     TextOrEmpty(userTID), TextOrEmpty(blob)});
}

int ETSAddEventProperty(const char* eventHandle, const char* name, const char* value) {
  // An empty value is accepted, and the event later writes it as an empty parameter.
  if (eventHandle == nullptr || name == nullptr || value == nullptr) {
    return kAnalyticsInvalidArgument;
  }
  return ETSManager::getInstance()->addEventProperty(eventHandle, name, value);
}

int ETSSendEvent(const char* descriptorHandle, const char* eventHandle, int sendMode) {
  if (descriptorHandle == nullptr || eventHandle == nullptr) return kAnalyticsInvalidArgument;
  return ETSManager::getInstance()->sendEvent(descriptorHandle, eventHandle, sendMode);
}

int ETSTerminate() {
  // Dropping the instance is what stops the sender; there is no failure to report.
  ETSManager::destroyInstance();
  return kAnalyticsSuccess;
}

}  // namespace AnalyticsFramework
