/*
 * The tests post to both analytics endpoints of a running emulator and check status, body and the
 * server's request log, for accepted and refused requests alike.
 */
#include "emulator/analytics_service.h"

#include <gtest/gtest.h>

#include "emulator/emulator_test_fixture.h"

namespace emulator_test {
namespace {

constexpr char kIngest[] = "/ingest/?api_key=ovinstaller-service";

TEST_F(EmulatorTest, IngestServiceTakesAPostThatNamesItsKey) {
  const CurlReply posted = Send({.method = "POST", .url = kIngest, .body = R"({"events":[]})"});
  EXPECT_EQ(posted.status, 200);
  EXPECT_EQ(posted.body, "{}");

  // This request lacks the key and its body lacks the events array; either is enough for 400.
  EXPECT_EQ(Send({.method = "POST", .url = "/ingest/", .body = "{}"}).status, 400);
  EXPECT_EQ(Get(kIngest).status, 405);

  // The log is looked up by path, whatever the query, and holds the two refused requests as well,
  // in order of arrival.
  const auto recorded = server_->requests().To(emulator::kIngestServicePath);
  ASSERT_EQ(recorded.size(), 3u);
  EXPECT_EQ(recorded[0].body, R"({"events":[]})");
  EXPECT_EQ(recorded[0].target, kIngest);
}

TEST_F(EmulatorTest, EventTrackingServiceAcknowledgesThePostedEvent) {
  const std::string guid = "0a1b2c3d-0000-4000-8000-00000000abcd";
  const CurlReply posted = Send({.method = "POST",
                                 .url = emulator::kEventTrackingServicePath,
                                 .body = "<eventList><HostedServicesEvent><eventGuid>" + guid +
                                         "</eventGuid></HostedServicesEvent></eventList>"});
  EXPECT_EQ(posted.status, 200);
  EXPECT_EQ(posted.body, "<EventList><EventAck eventGuid=\"" + guid + "\"/></EventList>");

  // The first body has no eventGuid. In the second the text ends at the next '<', leaving "/> with
  // its quote, which would break out of the reply's attribute if echoed.
  for (const char* body : {"<eventList/>", "<eventList><eventGuid>\"/><x a=\"</eventGuid>"}) {
    EXPECT_EQ(
        Send({.method = "POST", .url = emulator::kEventTrackingServicePath, .body = body}).status,
        400)
        << body;
  }
  EXPECT_EQ(Get(emulator::kEventTrackingServicePath).status, 405);
}

}  // namespace
}  // namespace emulator_test
