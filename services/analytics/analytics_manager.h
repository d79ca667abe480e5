#ifndef SERVICES_ANALYTICS_ANALYTICS_MANAGER_H_
#define SERVICES_ANALYTICS_ANALYTICS_MANAGER_H_

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/http/http_connector_types.h"
#include "services/analytics/analytics_clock.h"
#include "services/analytics/analytics_event.h"
#include "services/analytics/analytics_transport.h"

namespace tarvo {
class Logger;
}

namespace AnalyticsFramework {

// Results of the analytics calls; callers test only for zero.
inline constexpr int kAnalyticsSuccess = 0;
inline constexpr int kAnalyticsFailure = -1;            // the request failed, or no sender took it
inline constexpr int kAnalyticsPropertyFailure = -2;    // no GUID could be made
inline constexpr int kAnalyticsInvalidArgument = -3;    // a required argument is null or empty
inline constexpr int kAnalyticsTimedOut = -5;           // the request timed out
inline constexpr int kAnalyticsXMLFailure = -6;         // the event's XML could not be built
inline constexpr int kAnalyticsNoSuchEvent = -7;        // no created event has that handle
inline constexpr int kAnalyticsNoSuchDescriptor = -8;   // no descriptor has that handle
inline constexpr int kAnalyticsProxyAuthRequired = -9;  // the proxy wants credentials

// How an event is sent: on the caller's thread, or queued for the sender thread.
inline constexpr int kSendModeSynchronous = 1;
inline constexpr int kSendModeQueued = 2;

// The analytics result for an HTTP client result: 0 for 0, -5 for a time-out, -9 when the proxy
// requires authentication, -1 for everything else.
int AnalyticsResultForHTTP(HTTPConnectorResponse result);

class AsynchEventProcessor;

// What both back ends share: the table of created events (keyed by the event's GUID, which is
// its handle), sending at once or through the sender thread, and the HTTP POST to the back
// end's address. An event leaves the table when it is sent; its handle means nothing after.
//
// Thread safety: every operation may be called from any thread. The event table has its own
// lock, held only while the table is read or changed, never during a request. The back end's
// initialisation and terminate may run while other threads send: an event sent while there is
// no sender thread is refused (-1).
class AnalyticsManager {
 public:
  virtual ~AnalyticsManager();
  AnalyticsManager(const AnalyticsManager&) = delete;
  AnalyticsManager& operator=(const AnalyticsManager&) = delete;

  // Sends a batch, first record first; runs on the sender thread or, for a synchronous send, on
  // the caller's. Returns a result code.
  virtual int sendEvents(const std::vector<AnalyticsData*>& batch) = 0;

  // A null text leaves its stored value as it is.
  int setProxyCredentials(const char* userName, const char* password);
  // 0, or -7 for an unknown handle.
  int addEventProperty(const std::string& handle, const std::string& name,
                       const std::string& value);
  // Takes the event out of the table and sends it: queued for the sender thread with
  // kSendModeQueued (0, or -1 when no sender takes it), otherwise at once, returning the send's
  // result. -3 for an empty handle, -7 for an unknown one.
  int sendEvent(const std::string& batchKey, const std::string& handle, int sendMode);
  // One POST of `body` to the back end's address with the query parameters (values are
  // URL-encoded) and headers; the reply's body goes to `responseBody`.
  int sendHTTPRequest(std::string& responseBody, const std::string& body,
                      const HTTPHeaderMap& queryParameters, const HTTPHeaderMap& headers);
  // Waits up to `seconds` for the sender's queue to empty, then discards what is left.
  int waitForQueuedEvents(unsigned seconds);
  // Stops the sender: everything still queued is sent first, then its thread is joined.
  int terminate();

  bool isBatchMode() const { return batchMode_; }
  tarvo::Logger* logger() const { return logger_.load(); }
  AnalyticsClock& clock() const { return *clock_; }

  // Seams for tests; set before the back end's initialisation.
  void setTransport(std::shared_ptr<AnalyticsTransport> transport);
  void setClock(std::shared_ptr<AnalyticsClock> clock);

 protected:
  explicit AnalyticsManager(bool batchMode);

  void setLogger(tarvo::Logger* logger) { logger_ = logger; }
  void setAddress(const std::string& baseUrl, const std::string& path);
  void setBaseUrl(const std::string& baseUrl);
  // Replaces a running sender, which is stopped first.
  void startProcessor();
  // Adds a created event to the table and logs its handle.
  void insertEvent(std::unique_ptr<AnalyticsEvent> event);

 private:
  std::shared_ptr<AsynchEventProcessor> processor() const;

  const bool batchMode_;
  std::atomic<tarvo::Logger*> logger_{nullptr};
  std::shared_ptr<AnalyticsTransport> transport_;
  std::shared_ptr<AnalyticsClock> clock_;

  mutable std::mutex settingsMutex_;  // guards the address and the proxy credentials
  std::string baseUrl_;
  std::string path_;
  ProxyCredentials proxy_;

  mutable std::mutex processorMutex_;
  std::shared_ptr<AsynchEventProcessor> processor_;

  std::mutex eventsMutex_;
  std::map<std::string, std::unique_ptr<AnalyticsData>> events_;
};

}  // namespace AnalyticsFramework

#endif  // SERVICES_ANALYTICS_ANALYTICS_MANAGER_H_
