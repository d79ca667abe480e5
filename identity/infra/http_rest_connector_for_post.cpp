/*
 * Sends one HTTP POST for the identity library, either blocking or through a completion. The
 * factory fills the request's params; a send adds its timeout and then calls the base class
 * without arguments, so the params carry everything the exchange needs. Standard exceptions thrown
 * by the exchange become a status code, and those thrown while a request is built become null.
 */
#include "identity/infra/http_rest_connector_for_post.h"

#include <exception>

#include "identity/core/kor_lib_factory.h"
#include "identity/infra/logger.h"

namespace zelvo::kor::internal {

HttpRequestStatus HttpRestConnectorForPost::SendHttpRequestSync(
    HttpRestResponseData& response, std::chrono::milliseconds timeout) {
  Params().SetTimeout(timeout);
  if (Logger* logger = KorLibFactory::GetLogger(kConnectorTag)) {
    logger->Info("%s: Post Request about to start", "SendHttpRequestSync");
  }
  // Remains the result when the send throws before it has returned a status.
  HttpRequestStatus status = kHttpRequestOtherError;
  try {
    status = SendHttpRequestSyncInternal();
    // Copied whatever the status says; when the send throws, the caller's `response` keeps its old
    // content.
    response = Params().GetResponse();
  } catch (const std::exception&) {
    if (Logger* logger = KorLibFactory::GetLogger(kConnectorTag)) {
      logger->Error("", "%s: Post Request exception thrown", "SendHttpRequestSync");
    }
    return status;
  }
  if (Logger* logger = KorLibFactory::GetLogger(kConnectorTag)) {
    logger->Info("%s: Post Request complete", "SendHttpRequestSync");
  }
  return status;
}

HttpRequestStatus HttpRestConnectorForPost::SendHttpRequestAsync(
    HttpCompletion completion, std::chrono::milliseconds timeout) {
  try {
    Params().SetTimeout(timeout);
    // Must come before the send, which takes no arguments and so gets the completion through the
    // params.
    Params().SetCompletion(std::move(completion));
    return SendHttpRequestAsyncInternal();
  } catch (const std::exception&) {
    return kHttpRequestOtherError;
  }
}

std::unique_ptr<HttpRequest> CreateHttpPostRequest(const std::string& url,
                                                   const HttpHeaderList& headers,
                                                   const QueryParameterList& query,
                                                   const std::string& body) {
  if (url.empty()) return nullptr;
  try {
    auto request = std::make_unique<HttpRestConnectorForPost>();
    HttpRequestParams& params = request->Params();
    params.SetMethod(kHttpPost);
    params.SetUrl(url);
    params.SetQuery(query);
    params.SetHeaders(headers);
    params.SetBody(body);
    return request;
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace zelvo::kor::internal
