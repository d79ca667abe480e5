/*
 * Replaces elevation in tests: each call is counted or stored and then answered from public
 * members that the test fills in beforehand. Nothing is authorized, sent or run. The members have
 * no lock, so the test and the code under test must not use them at the same time.
 */
#ifndef TESTS_SUPPORT_FAKE_ELEVATION_H_
#define TESTS_SUPPORT_FAKE_ELEVATION_H_

#include <deque>
#include <string>
#include <vector>

#include "platform/elevation/elevation.h"

namespace testing_support {

// A scripted elevation that records every call.
class FakeElevation : public platform::Elevation {
 public:
  struct Request {
    std::string text;
    std::optional<std::chrono::milliseconds> timeout;
  };
  struct PrivilegedRun {
    std::string path;
    std::vector<std::string> arguments;
  };

  int authorizeStatus = platform::kAuthorizationSuccess;
  // Answers of IsHelperAnswering in turn; the last one repeats.
  std::deque<bool> answering{true};
  // Answers of SendToHelper in turn; none left: no connection.
  std::deque<platform::HelperExchange> exchanges;
  int privilegedStatus = platform::kAuthorizationSuccess;

  int authorizations = 0;
  int answeringChecks = 0;
  std::vector<Request> requests;
  std::vector<PrivilegedRun> privilegedRuns;

  int Authorize() override {
    ++authorizations;
    return authorizeStatus;
  }
  // With {false, false, true} the first two checks say no and each later one says yes. The queue
  // must not be empty, since its front is read every time; the last answer is therefore never
  // removed.
  bool IsHelperAnswering() override {
    ++answeringChecks;
    const bool answer = answering.front();
    if (answering.size() > 1) answering.pop_front();
    return answer;
  }
  // The request is stored even when no exchange is left, so `requests` also holds the attempts
  // that got the default-constructed answer.
  platform::HelperExchange SendToHelper(const std::string& request,
                                        std::optional<std::chrono::milliseconds> timeout) override {
    requests.push_back({request, timeout});
    if (exchanges.empty()) return {};
    platform::HelperExchange exchange = exchanges.front();
    exchanges.pop_front();
    return exchange;
  }
  // Stores the path and arguments without starting the program, then gives the same status for
  // every run.
  int RunWithPrivileges(const std::string& path,
                        const std::vector<std::string>& arguments) override {
    privilegedRuns.push_back({path, arguments});
    return privilegedStatus;
  }
};

}  // namespace testing_support

#endif  // TESTS_SUPPORT_FAKE_ELEVATION_H_
