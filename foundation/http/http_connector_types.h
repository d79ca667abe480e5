#ifndef FOUNDATION_HTTP_HTTP_CONNECTOR_TYPES_H_
#define FOUNDATION_HTTP_HTTP_CONNECTOR_TYPES_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

using HTTPHeaderMap = std::map<std::string, std::string>;

// The largest response body a request takes unless it says otherwise, before and after
// inflating: the services' answers are small.
inline constexpr size_t kHTTPConnectorDefaultMaxResponseBytes = 16u << 20;

// One request of the installer's HTTP client, filled by the caller.
struct HTTPConnectorRequest {
  std::string host;    // scheme, "://" and host name; required
  std::string path;    // appended after host and port: "/" and any query
  std::string method;  // "GET", "POST", "PUT" ...; required
  HTTPHeaderMap headers;
  std::string body;     // sent only with "PUT" and "POST"
  int32_t timeout = 0;  // seconds the exchange may take; 0 means at once
  int32_t port = 0;     // 0: the URL names no port; otherwise 1 to 65535
  bool compression = false;
  // A body (raw or inflated) beyond this many bytes ends the exchange with
  // kHTTPConnectorResponseTooLarge.
  size_t maxResponseBytes = kHTTPConnectorDefaultMaxResponseBytes;
};

// The result of an exchange: one of the codes below, or an HTTP status from 400 to 599 other
// than 407.
using HTTPConnectorResponse = int32_t;

inline constexpr HTTPConnectorResponse kHTTPConnectorSuccess = 0;
inline constexpr HTTPConnectorResponse kHTTPConnectorTimeout = 2;
inline constexpr HTTPConnectorResponse kHTTPConnectorInvalidArguments = 4;
inline constexpr HTTPConnectorResponse kHTTPConnectorFailure = 5;
// The response body, or what it inflates to, is larger than the request allows.
inline constexpr HTTPConnectorResponse kHTTPConnectorResponseTooLarge = 6;
inline constexpr HTTPConnectorResponse kHTTPConnectorPOSIXError = 65;
inline constexpr HTTPConnectorResponse kHTTPConnectorNetDBError = 66;
inline constexpr HTTPConnectorResponse kHTTPConnectorNetServicesError = 67;
inline constexpr HTTPConnectorResponse kHTTPConnectorHTTPError = 68;
inline constexpr HTTPConnectorResponse kHTTPConnectorSystemConfigurationError = 69;
inline constexpr HTTPConnectorResponse kHTTPConnectorSSLError = 70;
inline constexpr HTTPConnectorResponse kHTTPConnectorSSLUnknownRootCert = 97;
inline constexpr HTTPConnectorResponse kHTTPConnectorSSLNoRootCert = 98;
inline constexpr HTTPConnectorResponse kHTTPConnectorSSLCertExpired = 99;
inline constexpr HTTPConnectorResponse kHTTPConnectorProxyAuthRequired = 190;
inline constexpr HTTPConnectorResponse kHTTPConnectorProxyAuthFailed = 191;

// Completion of an asynchronous request, called on the connector's worker thread. The header
// map and the body belong to the worker and are valid only during the call.
using HTTPAsyncCallback = void (*)(HTTPConnectorResponse result, HTTPHeaderMap* headers,
                                   std::string* body, void* userData);

#endif  // FOUNDATION_HTTP_HTTP_CONNECTOR_TYPES_H_
