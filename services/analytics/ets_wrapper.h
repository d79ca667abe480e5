#ifndef SERVICES_ANALYTICS_ETS_WRAPPER_H_
#define SERVICES_ANALYTICS_ETS_WRAPPER_H_

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "installer/workflow/neighbours/analytics.h"

namespace services {

// The installer's event-tracking wrapper: turns the installer's moments into events of the
// event-tracking back end, each with the session parameters every event carries, and sends them
// through its sender thread. The back end is started by the first event (the wrapper is made
// while the application context is still being built) and ended by shutdown, after which every
// event is dropped with a log line and nothing starts it again.
//
// Thread safety: any thread; the wrapper's own fields are guarded by one lock, which is never
// held while an event is handed to the back end. The application context reads through
// ApplicationContext::getInstance, so the wrapper lives inside a context.
class ETSWrapper : public ::ETSWrapper {
 public:
  ETSWrapper();
  ~ETSWrapper() override;

  void sendServiceEvent(const std::string& eventType) override;
  void sendServiceEventWithParams(const std::string& eventName,
                                  const AnalyticsParams& params) override;
  void setInstallMode(const std::string& mode) override;
  void setInstalledVersion(const std::string& version) override;
  void setUserGuid(const std::string& guid) override;
  void setCountryCode(const std::string& code) override;
  void setProxyCredentials(const std::string& username, const std::string& password) override;
  void sendProxyModeEvent() override;
  void sendCarouselLoadEvent(int start) override;
  void sendPIIConsentEvent(const AnalyticsParams& params, int alreadyAccepted) override;
  void sendQuitEvent() override;
  void sendDownloadStartEvent() override;
  void sendDownloadRetryEvent(const std::string& codeText) override;
  void sendDownloadEndEvent(const DornProgressEvent& event) override;
  void sendDownloadFatalErrorEvent(const std::string& errorName, const std::string& subErrorName,
                                   bool cancelled, const DornProgressEvent& event) override;
  void sendInstallStartEvent() override;
  void sendInstallEndEvent() override;
  void sendInstallFatalErrorEvent(const std::string& errorName) override;
  bool findDornStatusName(int32_t code, std::string& name) const override;
  bool findDownloadErrorName(int32_t code, std::string& name) const override;
  void setInstallStatusText(const std::string& xml) override;
  void shutdown() override;

 private:
  using Params = std::vector<std::pair<std::string, std::string>>;

  // Starts the back end on first use; false once it has been ended.
  bool start();
  // True, with a log line, once the back end has been ended.
  bool ended(const std::string& eventCode) const;
  void sendETSEvent(const std::string& eventCode, const AnalyticsParams& params,
                    const DornProgressEvent* progress, bool synchronous);
  Params sessionParams(const std::string& eventCode);
  // The //install_result/ets_params/param pairs of the install result, in document order.
  Params installStatusParams();

  enum class Phase { kNew, kRunning, kEnded };

  mutable std::mutex mutex_;
  Phase phase_ = Phase::kNew;
  std::string descriptor_;
  std::string installMode_ = "Fresh";
  std::string installedVersion_;
  std::string userGuid_;
  std::string countryCode_;
  std::string installStatusText_;
  std::string osBitness_;
  std::string osVersion_;
  bool downloadStarted_ = false;
  bool installStarted_ = false;
  bool carouselStartSent_ = false;
  bool carouselEndSent_ = false;
};

}  // namespace services

#endif  // SERVICES_ANALYTICS_ETS_WRAPPER_H_
