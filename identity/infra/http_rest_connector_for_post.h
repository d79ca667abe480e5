#ifndef IDENTITY_INFRA_HTTP_REST_CONNECTOR_FOR_POST_H_
#define IDENTITY_INFRA_HTTP_REST_CONNECTOR_FOR_POST_H_

#include <chrono>
#include <memory>
#include <string>

#include "identity/infra/http_request.h"

namespace zelvo::kor::internal {

// The identity library's POST request.
class HttpRestConnectorForPost : public HttpRequest {
 public:
  static constexpr char kConnectorTag[] = "HttpRestConnectorForPost";

  HttpRequestStatus SendHttpRequestSync(HttpRestResponseData& response,
                                        std::chrono::milliseconds timeout) override;
  HttpRequestStatus SendHttpRequestAsync(HttpCompletion completion,
                                         std::chrono::milliseconds timeout) override;
};

// A POST of `body` to `url` with these headers and query pairs (time-out 60 s until a send
// sets another); none for an empty URL. The caller owns it.
std::unique_ptr<HttpRequest> CreateHttpPostRequest(const std::string& url,
                                                   const HttpHeaderList& headers,
                                                   const QueryParameterList& query,
                                                   const std::string& body);

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_INFRA_HTTP_REST_CONNECTOR_FOR_POST_H_
