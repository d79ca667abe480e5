/*
 * Events are parked in a table under their GUID, filled through that handle, then taken out and
 * either sent on the caller's thread or handed to the sender thread. Both routes end in the
 * derived class's sendEvents, which can use sendHTTPRequest for the actual POST. Three mutexes
 * split the state: address and credentials, the current sender, and the event table. Each is
 * released before a request or a sender stop begins, so slow work on one thread does not block the
 * others. Transport and clock have no lock and must be set before the sender starts.
 */
#include "services/analytics/analytics_manager.h"

#include <utility>

#include "foundation/http/http_connector.h"
#include "foundation/logging/logger.h"
#include "foundation/text/string_utils.h"
#include "services/analytics/asynch_event_processor.h"

namespace AnalyticsFramework {
namespace {

constexpr char kCategory[] = "AnalyticsManager";
constexpr int32_t kRequestTimeoutSeconds = 30;

}  // namespace

int AnalyticsResultForHTTP(HTTPConnectorResponse result) {
  switch (result) {
    case kHTTPConnectorSuccess: return kAnalyticsSuccess;
    case kHTTPConnectorTimeout: return kAnalyticsTimedOut;
    case kHTTPConnectorProxyAuthRequired: return kAnalyticsProxyAuthRequired;
    default: return kAnalyticsFailure;
  }
}

AnalyticsManager::AnalyticsManager(bool batchMode)
    : batchMode_(batchMode), transport_(HTTPConnectorTransport()), clock_(SystemAnalyticsClock()) {}

// The sender thread calls the virtual sendEvents, whose override no longer exists here. A derived
// class therefore has to call terminate in its own destructor; this call then finds no sender and
// does nothing.
AnalyticsManager::~AnalyticsManager() { terminate(); }

void AnalyticsManager::setTransport(std::shared_ptr<AnalyticsTransport> transport) {
  transport_ = std::move(transport);
}

void AnalyticsManager::setClock(std::shared_ptr<AnalyticsClock> clock) {
  clock_ = std::move(clock);
}

void AnalyticsManager::setAddress(const std::string& baseUrl, const std::string& path) {
  std::lock_guard lock(settingsMutex_);
  baseUrl_ = baseUrl;
  path_ = path;
}

void AnalyticsManager::setBaseUrl(const std::string& baseUrl) {
  std::lock_guard lock(settingsMutex_);
  baseUrl_ = baseUrl;
}

int AnalyticsManager::setProxyCredentials(const char* userName, const char* password) {
  std::lock_guard lock(settingsMutex_);
  // Null keeps the stored text, while an empty string replaces it, which is how a credential is
  // cleared.
  if (userName != nullptr) proxy_.userName = userName;
  if (password != nullptr) proxy_.password = password;
  return kAnalyticsSuccess;
}

void AnalyticsManager::startProcessor() {
  auto started = std::make_shared<AsynchEventProcessor>(*this, logger());
  std::shared_ptr<AsynchEventProcessor> previous;
  {
    std::lock_guard lock(processorMutex_);
    previous = std::exchange(processor_, std::move(started));
  }
  // Stopping sends the old queue and joins its thread, so it happens outside the lock. New events
  // already go to the new sender meanwhile.
  if (previous) previous->stop();
}

std::shared_ptr<AsynchEventProcessor> AnalyticsManager::processor() const {
  std::lock_guard lock(processorMutex_);
  return processor_;
}

void AnalyticsManager::insertEvent(std::unique_ptr<AnalyticsEvent> event) {
  // Copied before the event is moved into the record, because the handle is still needed as the
  // table key.
  const std::string handle = event->guid();
  tarvo::LogTo(logger(), tarvo::kLogLevelInfo, kCategory, "Event Guid generated is: '%s'",
               handle.c_str());
  auto record = std::make_unique<AnalyticsData>();
  record->event = std::move(event);
  std::lock_guard lock(eventsMutex_);
  // A second event with the same GUID replaces the first, which is destroyed unsent.
  events_[handle] = std::move(record);
}

int AnalyticsManager::addEventProperty(const std::string& handle, const std::string& name,
                                       const std::string& value) {
  {
    // The property is added under the lock, so a send of the same handle on another thread
    // cannot take the event away meanwhile.
    std::lock_guard lock(eventsMutex_);
    const auto found = events_.find(handle);
    if (found != events_.end()) {
      found->second->event->addProperty(name, value);
      return kAnalyticsSuccess;
    }
  }
  tarvo::LogTo(logger(), tarvo::kLogLevelInfo, kCategory, "There is no event with eventguid '%s'",
               handle.c_str());
  return kAnalyticsNoSuchEvent;
}

int AnalyticsManager::sendEvent(const std::string& batchKey, const std::string& handle,
                                int sendMode) {
  if (handle.empty()) return kAnalyticsInvalidArgument;
  std::unique_ptr<AnalyticsData> record;
  {
    std::lock_guard lock(eventsMutex_);
    // Extracting under the lock hands the record to one caller only: if two threads send the same
    // handle, the second gets -7.
    auto node = events_.extract(handle);
    if (node) record = std::move(node.mapped());
  }
  if (!record) {
    tarvo::LogTo(logger(), tarvo::kLogLevelError, kCategory,
                 "Invalid Event to be send. There is no event with GUID: '%s'", handle.c_str());
    return kAnalyticsNoSuchEvent;
  }
  record->batchKey = batchKey;
  // Any mode other than kSendModeQueued sends at once. The record is destroyed on return whatever
  // the result, so a failed event cannot be sent again by its handle.
  if (sendMode != kSendModeQueued) return sendEvents({record.get()});

  // The local shared_ptr keeps the sender alive even if terminate or startProcessor swaps it out
  // before the event is queued.
  if (const std::shared_ptr<AsynchEventProcessor> sender = processor()) {
    return sender->queueEvent(std::move(record)) ? kAnalyticsSuccess : kAnalyticsFailure;
  }
  // Before the back end is initialised or after it is terminated nobody would send it.
  tarvo::LogTo(logger(), tarvo::kLogLevelInfo, kCategory,
               "Thread is not live or event is not created. So event will NOT not be sent");
  return kAnalyticsFailure;
}

int AnalyticsManager::sendHTTPRequest(std::string& responseBody, const std::string& body,
                                      const HTTPHeaderMap& queryParameters,
                                      const HTTPHeaderMap& headers) {
  // Only values are encoded: "a&b c" becomes "a%26b%20c", so its ampersand cannot start another
  // parameter. Names go in as given.
  HTTPHeaderMap encoded;
  for (const auto& [name, value] : queryParameters) {
    std::string text = value;
    StringUtils::utilURLEncode(text);
    encoded[name] = text;
  }
  HTTPConnectorRequest request;
  ProxyCredentials proxy;
  {
    // Host, path and credentials are copied under one lock, so a concurrent setAddress cannot mix
    // an old host with a new path. The lock ends before the request, which may last until its
    // timeout.
    std::lock_guard lock(settingsMutex_);
    request.host = baseUrl_;
    request.path = HTTPConnector::AddQueryParameters(path_, encoded);
    proxy = proxy_;
  }
  request.method = "POST";
  request.body = body;
  request.timeout = kRequestTimeoutSeconds;
  request.headers = headers;

  tarvo::Logger* const log = logger();
  tarvo::LogTo(log, tarvo::kLogLevelInfo, kCategory, "Sending event: %s", body.c_str());
  const HTTPConnectorResponse result = transport_->send(request, proxy, log, responseBody);
  if (result == kHTTPConnectorSuccess) {
    tarvo::LogTo(log, tarvo::kLogLevelDebug, kCategory, "Events sent successfully");
  } else {
    tarvo::LogTo(log, tarvo::kLogLevelError, kCategory,
                 "SendEvent failed. HTTPConnectorResponse is : %d", result);
  }
  return AnalyticsResultForHTTP(result);
}

int AnalyticsManager::waitForQueuedEvents(unsigned seconds) {
  if (const std::shared_ptr<AsynchEventProcessor> sender = processor()) {
    sender->waitForQueuedEvents(seconds);
  }
  // Success is returned whether the queue emptied, was discarded or had no sender.
  return kAnalyticsSuccess;
}

int AnalyticsManager::terminate() {
  std::shared_ptr<AsynchEventProcessor> stopped;
  {
    std::lock_guard lock(processorMutex_);
    // Leaves processor_ null, so later queued sends are refused and a repeated terminate has
    // nothing to stop.
    stopped = std::move(processor_);
  }
  if (stopped) stopped->stop();
  return kAnalyticsSuccess;
}

}  // namespace AnalyticsFramework
