#ifndef TESTS_SUPPORT_CURL_TEST_CLIENT_H_
#define TESTS_SUPPORT_CURL_TEST_CLIENT_H_

#include <curl/curl.h>

#include <memory>
#include <string>
#include <vector>

namespace testing_support {

// One exchange made with libcurl, for the tests of the test servers themselves.
struct CurlCall {
  std::string method = "GET";
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;
  // Far beyond any answer on a busy machine; a test that expects the time-out sets its own.
  long timeoutMs = 60000;
  std::string proxy;
  std::string proxyUserPassword;  // "user:password"; the first attempt goes without it
  bool tunnel = false;            // reach the server through CONNECT
  bool decodeGzip = false;
  std::string caFile;  // the CA that HTTPS servers are checked against; "" for the system's
};

struct CurlReply {
  CURLcode code = CURLE_OK;
  long status = 0;
  long connectStatus = 0;  // the proxy's answer to CONNECT
  std::string headers;     // every header line received, "\r\n" kept
  std::string body;
};

inline size_t AppendToString(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

inline CurlReply Perform(const CurlCall& call) {
  CurlReply reply;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  for (const auto& header : call.headers) {
    headers.reset(curl_slist_append(headers.release(), header.c_str()));
  }
  curl_easy_setopt(curl.get(), CURLOPT_URL, call.url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, call.timeoutMs);
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  if (call.method == "HEAD") {
    curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, call.method.c_str());
  }
  if (!call.body.empty()) {
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, call.body.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(call.body.size()));
  }
  curl_easy_setopt(curl.get(), CURLOPT_PROXY, call.proxy.c_str());
  if (!call.proxyUserPassword.empty()) {
    curl_easy_setopt(curl.get(), CURLOPT_PROXYUSERPWD, call.proxyUserPassword.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROXYAUTH, CURLAUTH_ANY);
  }
  curl_easy_setopt(curl.get(), CURLOPT_HTTPPROXYTUNNEL, call.tunnel ? 1L : 0L);
  if (call.decodeGzip) curl_easy_setopt(curl.get(), CURLOPT_ACCEPT_ENCODING, "gzip");
  if (!call.caFile.empty()) curl_easy_setopt(curl.get(), CURLOPT_CAINFO, call.caFile.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, AppendToString);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, AppendToString);
  curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &reply.headers);
  reply.code = curl_easy_perform(curl.get());
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply.status);
  curl_easy_getinfo(curl.get(), CURLINFO_HTTP_CONNECTCODE, &reply.connectStatus);
  return reply;
}

}  // namespace testing_support

#endif  // TESTS_SUPPORT_CURL_TEST_CLIENT_H_
