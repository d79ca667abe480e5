#ifndef FOUNDATION_HTTP_HTTP_CONNECTOR_H_
#define FOUNDATION_HTTP_HTTP_CONNECTOR_H_

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/http/http_connector_types.h"
#include "foundation/threads/utility_thread.h"
#include "platform/http/http_session.h"

namespace tarvo {
class Logger;
}

// The installer's HTTP client for small request/response exchanges with the maker's services.
// Every exchange is one HTTP/1.1 request with the machine's proxy settings, read afresh each
// time; a proxy's 407 is answered with the credentials given here, and a server's 401 that
// follows with the (empty) server credentials.
//
// Threads: SendHTTPRequest runs entirely on the calling thread; one connector serves one
// synchronous caller at a time. SendHTTPRequestAsync runs one request at a time on a worker
// thread that the connector owns. The callback must not destroy the connector, nor cancel or
// join it. Destroying the connector stops a running asynchronous exchange, skips its callback
// and joins the worker.
class HTTPConnector {
 public:
  HTTPConnector();
  ~HTTPConnector();
  HTTPConnector(const HTTPConnector&) = delete;
  HTTPConnector& operator=(const HTTPConnector&) = delete;

  void SetLogger(tarvo::Logger* logger);
  // An empty user name keeps the stored credentials and gives false; an empty password is
  // allowed. Neither is ever written to a log line.
  bool SetProxyCredentials(const std::string& userName, const std::string& password);

  // Blocks until the exchange and its authentication retries end. The header map gains the
  // last response's fields; the body becomes the last response's bytes (inflated when the
  // map says "Content-Encoding" gzip). A body beyond the request's maxResponseBytes, raw or
  // inflated, gives kHTTPConnectorResponseTooLarge; a port outside 0 to 65535 gives 4.
  HTTPConnectorResponse SendHTTPRequest(const HTTPConnectorRequest& request,
                                        HTTPHeaderMap& responseHeaders, std::string& responseBody);
  // 0 when the worker started; 4 while another asynchronous request runs or for an empty host
  // or method; 5 when no thread could be started.
  HTTPConnectorResponse SendHTTPRequestAsync(const HTTPConnectorRequest& request, void* userData,
                                             HTTPAsyncCallback callback);
  // Stops a running asynchronous exchange and waits for its worker. The callback is skipped
  // unless it has already begun, in which case it is waited for. The connector then takes new
  // requests.
  void CancelAsync();
  // Waits until a running asynchronous exchange has ended and its callback has returned; the
  // request's own time-out bounds the wait.
  void JoinAsync();

  static std::string AddQueryParameters(const std::string& url, const HTTPHeaderMap& parameters);
  // Fills host (without scheme), path (without its leading "/") and port: the URL's own port
  // when it names one, else 443 for https and 80 otherwise.
  static bool ParseURL(const std::string& url, HTTPConnectorRequest& request);
  // Applies credentials to the kept request for the challenge of that response (407: proxy,
  // otherwise server). False, with the reason logged, when the challenge names no scheme the
  // client can answer.
  static bool applyAuthenticationCredentials(platform::HttpSession& request,
                                             const platform::HttpResponseHead& response,
                                             const std::string& userName,
                                             const std::string& password, tarvo::Logger* logger);

  // Length of one second of a request's time-out, so that tests need not wait whole seconds.
  void SetTimeUnitForTesting(std::chrono::milliseconds unit);

 private:
  // What one SendHTTPRequest call keeps across its exchanges.
  struct CallState {
    std::string url;
    std::unique_ptr<platform::HttpSession> session;  // the request, with applied credentials
    platform::HttpResponseHead head;                 // the latest response's head
  };

  tarvo::Logger* logger() const { return logger_.load(); }
  std::pair<std::string, std::string> ProxyCredentials() const;
  HTTPConnectorResponse RunExchange(const HTTPConnectorRequest& request, CallState& call,
                                    HTTPHeaderMap& headers, std::string& body);
  HTTPConnectorResponse RunAuthenticationSequence(const HTTPConnectorRequest& request,
                                                  CallState& call, HTTPHeaderMap& headers,
                                                  std::string& body);
  HTTPConnectorResponse ReadResponse(const platform::HttpResponseHead& head, std::string& collected,
                                     HTTPHeaderMap& headers, std::string& body);
  bool PrepareRequest(const HTTPConnectorRequest& request, CallState& call);
  platform::HttpOutcome Perform(platform::HttpSession& session);
  void LogRequest(const HTTPConnectorRequest& request, const std::string& url) const;
  void LogResponse(const std::string& url, const HTTPHeaderMap& headers) const;
  static void RunWorker(void* connector);

  std::atomic<tarvo::Logger*> logger_{nullptr};
  mutable std::mutex credentialsMutex_;
  std::string proxyUserName_;
  std::string proxyPassword_;
  // No operation sets the server credentials: a 401 after the proxy's credentials is answered
  // with empty ones.
  const std::string serverUserName_;
  const std::string serverPassword_;
  std::atomic<int> lastHTTPStatus_{0};
  std::chrono::milliseconds timeUnit_{1000};

  HTTPConnectorRequest asyncRequest_;
  void* asyncUserData_ = nullptr;
  HTTPAsyncCallback asyncCallback_ = nullptr;
  std::atomic<bool> busy_{false};
  UtilityThread worker_{false};  // joinable; joined before a restart and on destruction

  // Serialises the starts, cancels and joins of the worker.
  std::mutex workerMutex_;
  std::mutex activeMutex_;
  bool stopping_ = false;
  bool cancelling_ = false;
  std::vector<platform::HttpSession*> activeSessions_;
};

#endif  // FOUNDATION_HTTP_HTTP_CONNECTOR_H_
