/*
 * Runs the POST connector against an emulated server that answers /async with a fixed 201 and
 * body. The tests cover what the factory stores, delivery of a response on a worker thread, a send
 * with no completion, and a request destroyed from inside its own completion. Asynchronous results
 * come back through promises, and each wait on one has a time limit, so a completion that never
 * runs shows up as a failed check.
 */
#include "identity/infra/http_rest_connector_for_post.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "emulator/http_server.h"
#include "identity/infra/platform_facts.h"

namespace zelvo::kor::internal {
namespace {

using emulator::Fault;
// Both the send timeout and the limit for waiting on a promise; a passing run ends as soon as the
// completion has run.
constexpr std::chrono::seconds kGenerous(30);

class PostConnectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    server_ = emulator::HttpServer::Start({}, error);
    // Fatal, because the next line and Url() dereference the server.
    ASSERT_TRUE(server_) << error;
    server_->faults().AddAlways("/async", Fault::Status(201, {}, "made"));
  }
  std::string Url() const { return server_->BaseUrl() + "/async"; }

  std::unique_ptr<emulator::HttpServer> server_;
};

TEST_F(PostConnectorTest, FactoryFillsAPostAndRefusesAnEmptyUrl) {
  EXPECT_EQ(nullptr, CreateHttpPostRequest("", {{"a", "b"}}, {}, "body"));
  auto request = CreateHttpPostRequest(Url(), {{"a", "b"}}, {{"q", "1"}}, "body");
  ASSERT_TRUE(request);
  EXPECT_EQ(kHttpPost, request->Params().GetMethod());
  EXPECT_EQ(std::chrono::milliseconds(60000), request->Params().GetTimeout());
  EXPECT_EQ("body", request->Params().GetBody());
  EXPECT_EQ((HttpHeaderList{{"a", "b"}}), request->Params().GetHeaders());
  EXPECT_EQ((QueryParameterList{{"q", "1"}}), request->Params().GetQuery());
}

TEST_F(PostConnectorTest, AsyncSendHandsTheResponseToTheCompletionOnANamedWorker) {
  auto request = CreateHttpPostRequest(Url(), {}, {}, "x");
  std::promise<std::pair<HttpRestResponseData, std::string>> done;
  ASSERT_EQ(kHttpRequestSuccess, request->SendHttpRequestAsync(
                                     [&done](HttpRestResponseData response) {
                                       done.set_value({response, CurrentThreadName()});
                                     },
                                     kGenerous));
  auto future = done.get_future();
  ASSERT_EQ(std::future_status::ready, future.wait_for(kGenerous));
  const auto [response, threadName] = future.get();
  EXPECT_EQ(kHttpRequestSuccess, response.status);
  EXPECT_EQ(201, response.httpCode);
  EXPECT_EQ("made", response.body);
  // rfind with position 0 can match only at the very start, so a result of 0 means the name has
  // this prefix.
  EXPECT_EQ(0u, threadName.rfind("com.zelvo.kor-0x", 0)) << threadName;
}

TEST_F(PostConnectorTest, AsyncSendWithoutCompletionStillRuns) {
  {
    auto request = CreateHttpPostRequest(Url(), {}, {}, "x");
    ASSERT_EQ(kHttpRequestSuccess, request->SendHttpRequestAsync(nullptr, kGenerous));
    // Destroying the request waits for the exchange.
  }
  // Read after the inner scope has ended, when the exchange is over and the count is final.
  EXPECT_EQ(1u, server_->requests().CountTo("/async"));
}

TEST_F(PostConnectorTest, RequestMayBeDestroyedInsideItsCompletion) {
  std::unique_ptr<HttpRequest> request = CreateHttpPostRequest(Url(), {}, {}, "x");
  // The send goes through a raw pointer because the completion may null `request` on the worker
  // while this thread is still inside the call.
  HttpRequest* raw = request.get();
  std::promise<void> destroyed;
  ASSERT_EQ(kHttpRequestSuccess, raw->SendHttpRequestAsync(
                                     [&](HttpRestResponseData) {
                                       request.reset();
                                       // Reached only once reset() has returned; a destructor that
                                       // waited for its own worker would never get here, and the
                                       // wait below would time out.
                                       destroyed.set_value();
                                     },
                                     kGenerous));
  EXPECT_EQ(std::future_status::ready, destroyed.get_future().wait_for(kGenerous));
  EXPECT_EQ(nullptr, request);
}

}  // namespace
}  // namespace zelvo::kor::internal
