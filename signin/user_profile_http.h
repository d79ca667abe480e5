#ifndef SIGNIN_USER_PROFILE_HTTP_H_
#define SIGNIN_USER_PROFILE_HTTP_H_

#include <cstdint>
#include <string>

#include "foundation/http/http_connector_types.h"

namespace signin {

// One request of the user profile to a service, sent through a new HTTP client with the
// application context's proxy credentials.
struct ServiceRequest {
  std::string method;
  std::string baseUrl;  // the service's base address: scheme, host, port, path
  std::string path;     // below the base address, with its query
  HTTPHeaderMap headers;
  std::string body;
  int32_t timeoutSeconds = 0;
  // The query or the body holds a token or a client secret: it goes only over TLS or to this
  // machine, and the client logs nothing of it (its log line names the whole URL).
  bool carriesSecret = false;
};

// 0 for a reply with a status below 400; the client's result otherwise, and
// kHTTPConnectorInvalidArguments for a secret that would travel in the clear.
HTTPConnectorResponse SendServiceRequest(const ServiceRequest& request, std::string& responseBody);

// `text` percent-escaped for a query or form value; empty for a text that is not UTF-8, which
// could not be escaped whole.
std::string Escaped(std::string text);

}  // namespace signin

#endif  // SIGNIN_USER_PROFILE_HTTP_H_
