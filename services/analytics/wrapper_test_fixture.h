/*
 * Tests built on this fixture drive the real analytics wrappers inside an otherwise faked
 * application context and read back what reached the emulator. `SetUp` starts the server, fakes
 * the host, and only then creates and configures the context, because each step uses the one
 * before. A test queues events through the wrappers or the workflow, then calls `etsEvents` or
 * `ingestEvents`, which shut the wrapper down first so that its queue is sent before the requests
 * are read.
 */
#ifndef SERVICES_ANALYTICS_WRAPPER_TEST_FIXTURE_H_
#define SERVICES_ANALYTICS_WRAPPER_TEST_FIXTURE_H_

// An application context of recording fakes with the real analytics wrappers, posting to the
// services emulator, on a fake host (OS 12.4.1, 64 bits, a named processor). Test code only.

#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>

#include "installer/app/application_context.h"
#include "installer/workflow/workflow_manager.h"
#include "platform/system/host_facts_fake.h"
#include "services/analytics/analytics_service_fixture.h"
#include "services/analytics/ets_wrapper.h"
#include "services/analytics/ingest_wrapper.h"
#include "tests/support/fake_context.h"

namespace analytics_test {

class WrapperTest : public AnalyticsServiceTest {
 protected:
  void SetUp() override {
    // The steps below use `server_` and `host_`, so a failed base set-up must end this one too.
    ASSERT_NO_FATAL_FAILURE(AnalyticsServiceTest::SetUp());
    facts_.SetFile("/etc/os-release", "NAME=\"Test\"\nVERSION_ID=\"12.4.1\"\n");
    facts_.SetKernelNames("6.1.0-test", "x86_64");
    facts_.SetFile("/proc/cpuinfo", "processor\t: 0\nmodel name\t: Test CPU @ 3.00GHz\n");
    const std::string bundle = host_.folder() / "Install.app";
    file_test::MakeFolder(bundle + "/Contents/Resources");
    ContextComponents components = neighbours_.components(bundle);
    components.etsWrapper = [] { return std::make_unique<services::ETSWrapper>(); };
    components.ingestWrapper = [] { return std::make_unique<services::IngestWrapper>(); };
    // Must come before `getInstance`, so that the context is made with these components.
    ApplicationContext::setComponents(components);
    context_ = ApplicationContext::getInstance();
    context_->configXml.setValue("eventServiceUrl", server_->BaseUrl());
    context_->configXml.setValue("ingestServiceUrl", server_->BaseUrl());
    context_->configXml.setValue("sapCode", "zovc");
    context_->locale = "fr_FR";
    context_->setSessionId("session-1");
    context_->setIsEDTWorkflow("false");
    writeBootstrapperId(kBootstrapperId);
  }
  void TearDown() override {
    // The context goes while the server still runs, and the components are reset only once no
    // context uses them.
    ApplicationContext::destroyInstance();
    ApplicationContext::setComponents({});
    AnalyticsServiceTest::TearDown();
  }

  // The static casts hold only because `SetUp` installs factories that make exactly these types.
  services::ETSWrapper& ets() { return static_cast<services::ETSWrapper&>(context_->etsWrapper()); }
  services::IngestWrapper& ingest() {
    return static_cast<services::IngestWrapper&>(context_->ingestWrapper());
  }
  WorkflowManager& workflow() { return context_->workflowManager(); }

  // Every event the event-tracking wrapper has queued, once it has sent them.
  std::vector<ETSEventRecord> etsEvents() {
    ets().shutdown();
    std::vector<ETSEventRecord> events;
    for (const auto& request : postedToEventTracking())
      events.push_back(ReadETSEvent(request.body));
    return events;
  }
  // The codes of those events, service events by their "eventType".
  std::vector<std::string> etsEventNames() {
    std::vector<std::string> names;
    for (const ETSEventRecord& event : etsEvents()) {
      // Service events share one code, so their "eventType" is what tells them apart.
      names.push_back(event.code == "ZOVC_SERVICE" ? event["eventType"] : event.code);
    }
    return names;
  }

  // Every Ingest event the wrapper has queued, once it has sent them: the "data" of each.
  std::vector<Json::Value> ingestEvents() {
    ingest().shutdown();
    std::vector<Json::Value> events;
    for (const auto& request : postedToIngest()) {
      Json::Value batch;
      std::string errors;
      const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
      // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
      // value.
      EXPECT_TRUE(reader->parse(request.body.data(), request.body.data() + request.body.size(),
                                &batch, &errors))
          << request.body;
      // One request carries a batch, so the result can hold more entries than there were requests.
      for (const Json::Value& event : batch["events"]) events.push_back(event["data"]);
    }
    return events;
  }

  // Exactly 38 characters, so an id file that holds it is read back whole and not replaced.
  static constexpr char kBootstrapperId[] = "{5A0C9E0B-2C5E-4E43-9C39-0F1D2E3A4B5C}";
  platform::FakeHostFacts facts_;
  // Declared after `facts_`, which it refers to, and so destroyed before it.
  platform::ScopedHostFactsOverride factsOverride_{facts_};
  fakes::FakeNeighbours neighbours_;
  // Not owned here; `destroyInstance` in `TearDown` ends its life.
  ApplicationContext* context_ = nullptr;
};

}  // namespace analytics_test

#endif  // SERVICES_ANALYTICS_WRAPPER_TEST_FIXTURE_H_
