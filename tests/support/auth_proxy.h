#ifndef TESTS_SUPPORT_AUTH_PROXY_H_
#define TESTS_SUPPORT_AUTH_PROXY_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

// A forward proxy on 127.0.0.1 and an ephemeral port that asks for Basic credentials. It forwards
// absolute-URI requests ("GET http://127.0.0.1:8080/a HTTP/1.1") and tunnels CONNECT, only to
// loopback targets (others get 403). A request without the right "Proxy-Authorization" gets 407
// with "Proxy-Authenticate: Basic realm="zov-test"" and the connection stays open for the retry.
// One thread per connection; every method may be called from any thread.
class AuthProxy {
 public:
  AuthProxy(std::string user, std::string password);
  // Stops, cuts every open connection and joins every thread.
  ~AuthProxy();
  AuthProxy(const AuthProxy&) = delete;
  AuthProxy& operator=(const AuthProxy&) = delete;

  int port() const;
  std::string Url() const;  // "http://127.0.0.1:<port>"
  // Answer 407 even to the right credentials, as a proxy that refuses them.
  void SetRejectAll(bool reject);
  size_t RequestCount() const;     // every request received, including those answered 407
  size_t AuthorizedCount() const;  // requests that carried accepted credentials
  // "<method> <target>" of each request that carried accepted credentials, in their order.
  std::vector<std::string> AuthorizedRequests() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace testing_support

#endif  // TESTS_SUPPORT_AUTH_PROXY_H_
