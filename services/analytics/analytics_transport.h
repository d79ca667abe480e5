#ifndef SERVICES_ANALYTICS_ANALYTICS_TRANSPORT_H_
#define SERVICES_ANALYTICS_ANALYTICS_TRANSPORT_H_

#include <memory>
#include <string>

#include "foundation/http/http_connector_types.h"

namespace tarvo {
class Logger;
}

namespace AnalyticsFramework {

struct ProxyCredentials {
  std::string userName;
  std::string password;
};

// How an analytics manager makes one HTTP exchange.
// Thread safety: any thread; several exchanges may run at once.
class AnalyticsTransport {
 public:
  virtual ~AnalyticsTransport() = default;
  // The HTTP client's result: 0, 2 (time-out), 4, 5, 190, 191, or a status from 400 to 599.
  // `responseBody` gets the reply's body whatever the status.
  virtual HTTPConnectorResponse send(const HTTPConnectorRequest& request,
                                     const ProxyCredentials& proxy, tarvo::Logger* logger,
                                     std::string& responseBody) = 0;
};

// The installer's HTTP client, a new connector for each exchange.
std::shared_ptr<AnalyticsTransport> HTTPConnectorTransport();

}  // namespace AnalyticsFramework

#endif  // SERVICES_ANALYTICS_ANALYTICS_TRANSPORT_H_
