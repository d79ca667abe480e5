#ifndef SERVICES_CONTENT_CONTENT_TEST_FIXTURE_H_
#define SERVICES_CONTENT_CONTENT_TEST_FIXTURE_H_

// The services emulator on loopback and an application context of recording fakes whose
// configuration points every content service at it, on a fake host (OS 12.4.1, 64 bits), for
// the content clients' tests. Test code only.

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "emulator/service_paths.h"
#include "emulator/services_test_fixture.h"
#include "installer/app/application_context.h"
#include "platform/system/host_facts_fake.h"
#include "tests/support/fake_context.h"

namespace content_test {

// A service whose answer waits until the test releases it: a reply held back for as long as a
// test needs, whatever the machine's pace.
class HeldService : public emulator::Service {
 public:
  HeldService(int status, std::string body) : status_(status), body_(std::move(body)) {}
  ~HeldService() override { Release(); }

  emulator::Reply Answer(const emulator::RecordedRequest&, const emulator::ServerInfo&) override {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
    emulator::Reply reply;
    reply.status = status_;
    reply.headers = {{"Content-Type", "application/json"}};
    reply.body = emulator::ReplyBody::Text(body_);
    return reply;
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  int arrived() {
    std::lock_guard lock(mutex_);
    return arrived_;
  }

 private:
  const int status_;
  const std::string body_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
  int arrived_ = 0;
};

class ContentServicesTest : public emulator_test::ServicesTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ServicesTest::SetUp());
    facts_.SetFile("/etc/os-release", "NAME=\"Test\"\nVERSION_ID=\"12.4.1\"\n");
    facts_.SetKernelNames("6.1.0-test", "x86_64");
    MakeContext();
  }
  void TearDown() override {
    // A held request would keep the server from stopping.
    for (const auto& held : held_) held->Release();
    ApplicationContext::destroyInstance();
    ApplicationContext::setComponents({});
  }

  // A fresh context; an in-app installer gets the fake onboarding client.
  void MakeContext(bool inAppInstaller = false) {
    ApplicationContext::destroyInstance();
    const std::string bundle = folder_ / "Install.app";
    ApplicationContext::setComponents(neighbours_.components(bundle));
    context_ = ApplicationContext::getInstance();
    ConfigXml& config = context_->configXml;
    config.setValue("environment", "PROD");
    config.setValue("serviceBaseUrlProduction", emulator_->BaseUrl());
    config.setValue("cdnBaseUrlProduction", emulator_->BaseUrl());
    config.setValue("sapCode", "rmpx");
    config.setValue("isInAppInstaller", inAppInstaller ? "true" : "false");
    config.setContextGuid("CONTEXT-GUID", "false");
    context_->locale = "en_US";
    ASSERT_TRUE(context_->initialize(0, nullptr));
    neighbours_.journal.clear();
  }

  void SignInWithAccessToken(const std::string& token) {
    fakes::FakeUserProfile::Fields fields;
    fields.accessToken = token;
    neighbours_.userProfile->setFields(fields);
  }

  std::vector<emulator::RecordedRequest> RequestsTo(const std::string& path) {
    return emulator_->server().requests().To(path);
  }
  // Requests whose path begins with `prefix`.
  std::vector<emulator::RecordedRequest> RequestsUnder(const std::string& prefix) {
    std::vector<emulator::RecordedRequest> found;
    for (const auto& request : emulator_->server().requests().All()) {
      if (request.path.starts_with(prefix)) found.push_back(request);
    }
    return found;
  }
  std::vector<std::string> Journal(const std::string& prefix) {
    return neighbours_.journal.entriesStartingWith(prefix);
  }
  // Holds the answers to every path below `prefix` until released.
  std::shared_ptr<HeldService> Hold(const std::string& prefix, int status, std::string body) {
    auto held = std::make_shared<HeldService>(status, std::move(body));
    emulator_->server().MountPrefix(prefix, held);
    held_.push_back(held);
    return held;
  }

  platform::FakeHostFacts facts_;
  platform::ScopedHostFactsOverride factsOverride_{facts_};
  fakes::FakeNeighbours neighbours_;
  ApplicationContext* context_ = nullptr;
  std::vector<std::shared_ptr<HeldService>> held_;
};

}  // namespace content_test

#endif  // SERVICES_CONTENT_CONTENT_TEST_FIXTURE_H_
