/*
 * Gives a test a full set of context components whose makers build recording fakes, and keeps raw
 * pointers to many of those fakes for scripting and checking. The makers run only when the context
 * calls them; until then the pointers are null, so settings on a fake have to wait for that
 * moment. The makers hold the address of this object and the fakes refer to its journal, so it
 * must outlive both the components and the context.
 */
#ifndef TESTS_SUPPORT_FAKE_CONTEXT_H_
#define TESTS_SUPPORT_FAKE_CONTEXT_H_

// Context components made of recording fakes, all writing to one journal. The pointers name
// the fakes the last context made; they stay valid while that context lives. Test code only.

#include <memory>

#include "installer/app/context_components.h"
#include "tests/support/call_journal.h"
#include "tests/support/fake_analytics.h"
#include "tests/support/fake_services.h"
#include "tests/support/fake_view_mediator.h"

namespace fakes {

// It can be neither copied nor moved, because the journal contains a mutex; this also keeps the
// address held by the makers valid.
struct FakeNeighbours {
  CallJournal journal;
  // Made at once, unlike the other fakes, so a test can set the time before any context exists.
  // Every set of components shares this one clock.
  std::shared_ptr<FakeWorkflowClock> clock = std::make_shared<FakeWorkflowClock>();
  FakeETSWrapper* ets = nullptr;
  FakeIngestWrapper* ingest = nullptr;
  FakeUserProfile* userProfile = nullptr;
  FakeMessageGateway* gateway = nullptr;
  FakeViewMediator* view = nullptr;
  FakeProductInstallManager* productInstall = nullptr;
  FakeProductsData* products = nullptr;
  FakeWebSSOBrowser* webSSO = nullptr;
  FakeAssetDownloader* downloader = nullptr;
  FakeSurveyManager* survey = nullptr;

  // Components whose makers create the fakes above. `bundlePath` names the bundle the context
  // reads its configuration from.
  ContextComponents components(const std::string& bundlePath = "") {
    // Calling a maker again builds a new fake and points the slot at it; the earlier fake stays
    // with its owner.
    ContextComponents c;
    c.etsWrapper = [this] { return Keep(ets, std::make_unique<FakeETSWrapper>(journal)); };
    c.ingestWrapper = [this] { return Keep(ingest, std::make_unique<FakeIngestWrapper>(journal)); };
    c.userProfile = [this] {
      return Keep(userProfile, std::make_unique<FakeUserProfile>(journal));
    };
    c.messageGateway = [this] {
      return Keep(gateway, std::make_unique<FakeMessageGateway>(journal));
    };
    c.surveyManager = [this] { return Keep(survey, std::make_unique<FakeSurveyManager>(journal)); };
    c.productsData = [this] {
      return Keep(products, std::make_unique<FakeProductsData>(journal));
    };
    // No pointer is kept for this fake, so a test follows it only through the journal. The same
    // holds for the carousel, messaging and workflow id fakes below.
    c.featuresData = [this] { return std::make_unique<FakeFeaturesData>(journal); };
    c.onboardingCarouselManager = [this] {
      return std::make_unique<FakeOnboardingCarouselManager>(journal);
    };
    c.messagingClientConfig = [this] {
      return std::make_unique<FakeMessagingClientConfig>(journal);
    };
    c.productInstallManager = [this] {
      return Keep(productInstall, std::make_unique<FakeProductInstallManager>(journal));
    };
    c.assetDownloader = [this] {
      return Keep(downloader, std::make_unique<FakeAssetDownloader>(journal));
    };
    c.webSSOBrowser = [this] {
      return Keep(webSSO, std::make_unique<FakeWebSSOBrowser>(journal));
    };
    c.workflowIdStore = [this] { return std::make_unique<FakeWorkflowIdStore>(journal); };
    // Both view makers fill the same `view` slot, so it names whichever view was made last. The
    // text given to the fake tells the two apart.
    c.viewMediatorUI = [this](int, const char* const*) -> std::unique_ptr<IViewMediator> {
      return Keep(view, std::make_unique<FakeViewMediator>(journal, "UI"));
    };
    c.viewMediatorSilent = [this]() -> std::unique_ptr<IViewMediator> {
      return Keep(view, std::make_unique<FakeViewMediator>(journal, "Silent"));
    };
    // Records the call and returns 0 at once, so no event loop blocks the test.
    c.runUIApplication = [this] {
      journal.add("runUIApplication()");
      return 0;
    };
    c.clock = clock;
    c.bundlePath = bundlePath;
    return c;
  }

 private:
  // Takes the raw pointer before ownership passes to the caller. The slot never owns the fake and
  // is not reset when the fake is destroyed.
  template <typename T>
  static std::unique_ptr<T> Keep(T*& slot, std::unique_ptr<T> object) {
    slot = object.get();
    return object;
  }
};

}  // namespace fakes

#endif  // TESTS_SUPPORT_FAKE_CONTEXT_H_
