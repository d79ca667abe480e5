/*
 * Sets up a controlled setting for connector tests: the proxy variables are cleared, a loopback
 * server answers, and a log target records what is logged. A test takes a request from Request(),
 * changes what it needs, passes it to Send(), then checks the returned code, headers_ and body_,
 * the log through CountLines() and what reached the server through LastRequest(). environment_ is
 * the first member, so the variables are cleared before the server and the connector are built and
 * restored after both are gone.
 */
#ifndef FOUNDATION_HTTP_HTTP_CONNECTOR_TEST_FIXTURE_H_
#define FOUNDATION_HTTP_HTTP_CONNECTOR_TEST_FIXTURE_H_

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "foundation/http/http_connector.h"
#include "foundation/logging/log_target_registry.h"
#include "foundation/logging/logger.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/recording_log_target.h"

namespace http_test {

// Clears the proxy variables for one test and puts the old values back afterwards.
class ProxyEnvironment {
 public:
  ProxyEnvironment() {
    for (const char* name : kNames) {
      // Copied before unsetenv, which may invalidate the pointer from getenv. A variable that was
      // not set gets no entry, so the destructor can tell it from an empty one.
      if (const char* value = std::getenv(name)) saved_[name] = value;
      unsetenv(name);
    }
  }
  ~ProxyEnvironment() {
    for (const char* name : kNames) {
      const auto found = saved_.find(name);
      if (found == saved_.end()) {
        unsetenv(name);
      } else {
        setenv(name, found->second.c_str(), 1);
      }
    }
  }
  ProxyEnvironment(const ProxyEnvironment&) = delete;
  ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

  // The destructor restores only the names in kNames; another name set here would outlast the
  // test.
  void Set(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

 private:
  static constexpr const char* kNames[] = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                           "HTTPS_PROXY", "no_proxy",   "NO_PROXY"};
  std::map<std::string, std::string> saved_;
};

// A connector with a recording logger in front of a loopback server. One second of a
// request's time-out lasts 100 ms here.
class HTTPConnectorTestBase : public ::testing::Test {
 protected:
  HTTPConnectorTestBase() {
    tarvo::LogTargetRegistry::GetInstance().AddLogTarget(&target_);
    connector_.SetLogger(&logger_);
    connector_.SetTimeUnitForTesting(std::chrono::milliseconds(100));
  }
  // The body runs before members are destroyed, so target_ is deregistered while it still exists.
  ~HTTPConnectorTestBase() override {
    tarvo::LogTargetRegistry::GetInstance().RemoveLogTarget(&target_);
  }

  HTTPConnectorRequest Request(const std::string& method, const std::string& path) const {
    HTTPConnectorRequest request;
    request.host = "http://127.0.0.1";
    request.port = server_.port();
    request.path = path;
    request.method = method;
    // At 100 ms a unit, 50 allows 5 real seconds.
    request.timeout = 50;
    return request;
  }

  HTTPConnectorResponse Send(const HTTPConnectorRequest& request) {
    headers_.clear();
    body_.clear();
    return connector_.SendHTTPRequest(request, headers_, body_);
  }

  int CountLines(const std::string& message) const {
    int count = 0;
    for (const auto& record : target_.Records()) count += record.message == message ? 1 : 0;
    return count;
  }

  // Returns a copy of the newest recorded request, or nullopt if none arrived.
  std::optional<testing_support::RecordedRequest> LastRequest() const {
    const auto requests = server_.Requests();
    if (requests.empty()) return std::nullopt;
    return requests.back();
  }

  ProxyEnvironment environment_;
  testing_support::LoopbackHttpServer server_;
  testing_support::RecordingLogTarget target_{"HTTPConnectorTest"};
  tarvo::Logger logger_{"HTTPConnectorTest"};
  HTTPHeaderMap headers_;
  std::string body_;
  HTTPConnector connector_;  // last, so it goes first
};

}  // namespace http_test

#endif  // FOUNDATION_HTTP_HTTP_CONNECTOR_TEST_FIXTURE_H_
