/*
 * Forwards a set of free functions to the process-wide IngestManager and hands its result codes
 * back unchanged. No state is kept here: the instance is looked up at the time of the call.
 * Arguments that must be present are checked first, so a refused call does not create an instance.
 * IngestTerminate destroys the instance and reports success.
 */
#include "services/analytics/ingest_api.h"

#include "services/analytics/ingest_manager.h"

namespace AnalyticsFramework {
namespace {

bool IsEmpty(const char* text) { return text == nullptr || *text == '\0'; }

}  // namespace

int IngestInitialize(tarvo::Logger* logger, int environment, const char* proxyUserName,
                     const char* proxyPassword) {
  return IngestManager::getInstance()->initialize(logger, environment, proxyUserName,
                                                  proxyPassword);
}

int IngestWaitForQueuedEvents(unsigned seconds) {
  return IngestManager::getInstance()->waitForQueuedEvents(seconds);
}

int IngestSetHost(const char* baseUrl) {
  // An empty URL is refused like a null one, so the address set earlier stays in force.
  if (IsEmpty(baseUrl)) return kAnalyticsInvalidArgument;
  return IngestManager::getInstance()->setHost(baseUrl);
}

int IngestSetProxyCredentials(const char* userName, const char* password) {
  // Only null is refused here and an empty text passes. IngestInitialize differs: it hands null
  // credentials on to the manager.
  if (userName == nullptr || password == nullptr) return kAnalyticsInvalidArgument;
  return IngestManager::getInstance()->setProxyCredentials(userName, password);
}

int IngestCreateEvent(std::string* eventHandle, const char* project, const char* ingestType) {
  if (eventHandle == nullptr || IsEmpty(project) || IsEmpty(ingestType)) {
    return kAnalyticsInvalidArgument;
  }
  return IngestManager::getInstance()->createEvent(*eventHandle, project, ingestType);
}

int IngestAddEventProperty(const char* eventHandle, const char* name, const char* value) {
  // An empty name or value is not refused at this level, in contrast to the project and type in
  // IngestCreateEvent.
  if (eventHandle == nullptr || name == nullptr || value == nullptr) {
    return kAnalyticsInvalidArgument;
  }
  return IngestManager::getInstance()->addEventProperty(eventHandle, name, value);
}

int IngestSendEvent(const char* batchKey, const char* eventHandle, int sendMode) {
  if (batchKey == nullptr || eventHandle == nullptr) return kAnalyticsInvalidArgument;
  return IngestManager::getInstance()->sendEvent(batchKey, eventHandle, sendMode);
}

int IngestTerminate() {
  IngestManager::destroyInstance();
  return kAnalyticsSuccess;
}

}  // namespace AnalyticsFramework
