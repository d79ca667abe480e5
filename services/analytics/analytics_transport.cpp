#include "services/analytics/analytics_transport.h"

#include "foundation/http/http_connector.h"

namespace AnalyticsFramework {
namespace {

class ConnectorTransport : public AnalyticsTransport {
 public:
  HTTPConnectorResponse send(const HTTPConnectorRequest& request, const ProxyCredentials& proxy,
                             tarvo::Logger* logger, std::string& responseBody) override {
    HTTPConnector connector;
    connector.SetLogger(logger);
    // Without a user name there is nothing to answer a proxy with; the connector would refuse it.
    if (!proxy.userName.empty()) connector.SetProxyCredentials(proxy.userName, proxy.password);
    HTTPHeaderMap responseHeaders;
    return connector.SendHTTPRequest(request, responseHeaders, responseBody);
  }
};

}  // namespace

std::shared_ptr<AnalyticsTransport> HTTPConnectorTransport() {
  return std::make_shared<ConnectorTransport>();
}

}  // namespace AnalyticsFramework
