/*
 * Splits a URL into the host, path and port of a request by plain text search, and leaves adding
 * query parameters to AppendQueryParameters.
 */
#include "foundation/http/http_connector.h"
#include "foundation/http/url_utils.h"

std::string HTTPConnector::AddQueryParameters(const std::string& url,
                                              const HTTPHeaderMap& parameters) {
  return AppendQueryParameters(url, parameters);
}

bool HTTPConnector::ParseURL(const std::string& url, HTTPConnectorRequest& request) {
  std::string scheme;
  std::string rest = url;
  if (const size_t separator = url.find("://"); separator != std::string::npos) {
    scheme = url.substr(0, separator);
    rest = url.substr(separator + 3);
  }
  const size_t slash = rest.find('/');
  const std::string hostAndPort = rest.substr(0, slash);
  request.path = slash == std::string::npos ? "" : rest.substr(slash + 1);

  // The port's colon is the last one outside an IPv6 address's brackets.
  const size_t bracket = hostAndPort.rfind(']');
  const size_t colon = hostAndPort.rfind(':');
  std::string portText;
  // With "[::1]:8080" the last colon follows the bracket, so the port text is "8080"; with "[::1]"
  // it lies inside the brackets, so the whole text is the host.
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
    request.host = hostAndPort.substr(0, colon);
    portText = hostAndPort.substr(colon + 1);
  } else {
    request.host = hostAndPort;
  }

  if (!portText.empty()) {
    int32_t port = 0;
    for (char c : portText) {
      if (c < '0' || c > '9' || port > 65535) break;
      port = port * 10 + (c - '0');
    }
    request.port = port;
  } else {
    // Used when no port text follows the host; a URL without a scheme gets 80.
    request.port = scheme == "https" ? 443 : 80;
  }
  return true;
}
