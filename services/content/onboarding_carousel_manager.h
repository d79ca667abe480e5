#ifndef SERVICES_CONTENT_ONBOARDING_CAROUSEL_MANAGER_H_
#define SERVICES_CONTENT_ONBOARDING_CAROUSEL_MANAGER_H_

#include <cstdint>
#include <mutex>
#include <string>

#include "foundation/http/http_connector.h"
#include "installer/workflow/neighbours/online_services.h"

namespace services {

// The onboarding carousel client of in-app installers: fetches the carousel from the
// home-content service and hands it to the page once the page asks for it, whichever comes
// first, and reports the page's onboarding renders and actions as analytics events.
//
// Thread safety: any thread. One lock guards the state and is released before the view or
// analytics are called; a second one keeps the page's messages in the order the state moved.
// The destructor cancels a running request and waits for a completion in progress.
class OnboardingCarouselManager : public ::OnboardingCarouselManager {
 public:
  static constexpr int kIdle = 0;
  static constexpr int kRequesting = 1;
  static constexpr int kFailed = 2;
  static constexpr int kReplyKept = 3;
  static constexpr int kShown = 4;

  OnboardingCarouselManager();
  ~OnboardingCarouselManager() override;
  OnboardingCarouselManager(const OnboardingCarouselManager&) = delete;
  OnboardingCarouselManager& operator=(const OnboardingCarouselManager&) = delete;

  void fetchOnboardingContent() override;
  void showOnboarding() override;
  void handleOnboardingRendered(const std::string& data) override;
  void handleOnboardingAction(const std::string& data) override;

  int onboardingState() const;
  // The request as it would be sent now.
  static HTTPConnectorRequest OnboardingRequest();

 private:
  using Lock = std::unique_lock<std::mutex>;

  void sendOnboardingRequest();
  static void onResponse(HTTPConnectorResponse result, HTTPHeaderMap* headers, std::string* body,
                         void* self);
  void onOnboardingResponse(HTTPConnectorResponse result, const std::string& body);
  // Moves to shown when the page waits for the carousel: the message to load then, else empty.
  std::string showIfRequested(const Lock& lock);
  void setState(const Lock&, int state);
  std::string elapsed() const;

  std::mutex sendMutex_;
  mutable std::mutex mutex_;
  bool showRequested_ = false;
  std::string onboardingPageJson_;
  int64_t requestStartTime_ = 0;
  int onboardingState_ = kIdle;
  HTTPConnector connector_;
};

}  // namespace services

#endif  // SERVICES_CONTENT_ONBOARDING_CAROUSEL_MANAGER_H_
