/*
 * A test points a back end at the emulator, lets it send, then fetches the recorded requests by
 * service path. For event tracking, ReadETSEvent parses a request body with PostedETSEvent and
 * copies the result into an ETSEventRecord, which no longer needs the XML. Requests to Ingest are
 * returned as recorded. Each test gets its own home, server, clock and log target, so nothing
 * carries over between tests.
 */
#ifndef SERVICES_ANALYTICS_ANALYTICS_SERVICE_FIXTURE_H_
#define SERVICES_ANALYTICS_ANALYTICS_SERVICE_FIXTURE_H_

// The services emulator on loopback, a temporary console user's home for the workflow-id
// files, the time zone UTC and a recorded log, for the back ends' tests. Test code only.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "emulator/services_emulator.h"
#include "foundation/logging/logger.h"
#include "foundation/xml/xml_parser.h"
#include "services/analytics/analytics_test_support.h"
#include "tests/support/recording_log_target.h"
#include "tests/support/test_host.h"

namespace analytics_test {

using Params = std::vector<std::pair<std::string, std::string>>;

// One posted event list of the event-tracking service, parsed.
struct PostedETSEvent {
  // ASSERT macros cannot be used in a constructor, so a body that does not parse is reported with
  // its text but does not stop the test.
  explicit PostedETSEvent(const std::string& body) {
    EXPECT_TRUE(xml.initWithXMLString(body)) << body;
  }

  // The element names of the event's children, in order.
  std::vector<std::string> childNames() {
    std::vector<std::string> names;
    int32_t count = 0;
    ZDNodeList children = xml.getNodeListForXQuery(std::string(kEvent) + "/*", &count);
    for (int32_t i = 0; i < count; ++i) {
      std::string markup;
      xml.getNodeXMLStringOfNode(xml.getNodeAtIndexFromNodeList(children, i), markup);
      // Skips the opening bracket and cuts at the first space, slash or closing bracket: in
      // "<eventCode>5" the cut is at index 10, so substr(1, 9) gives "eventCode". This handles
      // elements with attributes and self-closing ones too.
      names.push_back(markup.substr(1, markup.find_first_of(" />") - 1));
    }
    return names;
  }
  std::vector<std::string> values(const std::string& query) {
    std::vector<std::string> found;
    xml.stringValueListForXQuery(std::string(kEvent) + query, found);
    return found;
  }
  std::string value(const std::string& query) {
    std::string found;
    xml.stringValueForXQuery(std::string(kEvent) + query, found);
    return found;
  }
  // The event parameters, names and values in order.
  Params params() {
    const std::vector<std::string> names = values("/eventParamData/eventParam/@name");
    const std::vector<std::string> texts = values("/eventParamData/eventParam");
    Params pairs;
    // Names and texts come from two separate queries and are paired by position; surplus entries
    // of the longer list are dropped.
    for (size_t i = 0; i < names.size() && i < texts.size(); ++i) {
      pairs.emplace_back(names[i], texts[i]);
    }
    return pairs;
  }
  std::string param(const std::string& name) {
    // The name is placed between single quotes in the query, so it must not contain an apostrophe
    // itself.
    return value("/eventParamData/eventParam[@name='" + name + "']");
  }
  // Asks for the node itself, because an empty string from param() does not show whether the
  // parameter is there.
  bool hasParam(const std::string& name) {
    return xml.nodeExistsXQuery(std::string(kEvent) + "/eventParamData/eventParam[@name='" + name +
                                "']");
  }

  static constexpr char kEvent[] = "/eventList/HostedServicesEvent";
  XMLParser xml;
};

// What a wrapper test reads of a posted event-tracking event.
struct ETSEventRecord {
  std::string code;
  std::string subCode;
  std::string userGuid;
  Params params;

  bool has(const std::string& name) const { return find(name) != nullptr; }
  // A missing parameter reads as an empty string; has() tells it apart from one with an empty
  // value.
  std::string operator[](const std::string& name) const {
    const std::string* value = find(name);
    return value == nullptr ? "" : *value;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> all;
    for (const auto& param : params) all.push_back(param.first);
    return all;
  }

 private:
  // The first match wins if a name occurs twice. The pointer refers into params and holds only
  // while that list is unchanged.
  const std::string* find(const std::string& name) const {
    for (const auto& [key, value] : params) {
      if (key == name) return &value;
    }
    return nullptr;
  }
};

inline ETSEventRecord ReadETSEvent(const std::string& body) {
  PostedETSEvent posted(body);
  return {posted.value("/eventCode"), posted.value("/eventSubCode"), posted.value("/userGuid"),
          posted.params()};
}

// Connects the emulator and the recorded log to a test's lifetime. If the server fails to start,
// SetUp fails fatally and the test body is not run.
class AnalyticsServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tarvo::LogTargetRegistry::GetInstance().AddLogTarget(&target_));
    const std::string root = host_.folder() / "services";
    file_test::MakeFolder(root);
    emulator::EmulatorOptions options;
    options.rootFolder = root;
    std::string error;
    server_ = emulator::StartServicesEmulator(options, error);
    ASSERT_TRUE(server_) << error;
  }
  void TearDown() override { tarvo::LogTargetRegistry::GetInstance().RemoveLogTarget(&target_); }

  // The Tarvo folder of the test home, where the workflow-id files live.
  std::string idFolder() const { return host_.home() + "/Library/Application Support/Zelvo/Tarvo"; }
  // Stores the bootstrapper's workflow id the senders read.
  void writeBootstrapperId(const std::string& id) {
    // The folder is made first, since the temporary home may not contain it yet.
    file_test::MakeFolder(idFolder());
    file_test::WriteFile(idFolder() + "/temp_wur_wid", id);
  }

  std::vector<emulator::RecordedRequest> postedToEventTracking() const {
    return server_->requests().To(emulator::kEventTrackingServicePath);
  }
  std::vector<emulator::RecordedRequest> postedToIngest() const {
    return server_->requests().To(emulator::kIngestServicePath);
  }

  // Declared before server_, so it is destroyed after it: the server's root folder lies inside
  // this host's folder and must outlast the server.
  file_test::ScopedTestHost host_;
  // Makes times formatted as local time come out the same on every machine.
  ScopedTimeZone zone_{"UTC"};
  std::unique_ptr<emulator::HttpServer> server_;
  // Shared because setClock takes shared ownership, while the test keeps this pointer to read the
  // recorded pauses.
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  testing_support::RecordingLogTarget target_{"AnalyticsServiceTest"};
  tarvo::Logger logger_{"AnalyticsServiceTest"};
};

}  // namespace analytics_test

#endif  // SERVICES_ANALYTICS_ANALYTICS_SERVICE_FIXTURE_H_
