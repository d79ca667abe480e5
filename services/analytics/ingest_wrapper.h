#ifndef SERVICES_ANALYTICS_INGEST_WRAPPER_H_
#define SERVICES_ANALYTICS_INGEST_WRAPPER_H_

#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "installer/workflow/neighbours/analytics.h"

namespace services {

// The installer's Ingest wrapper: keeps the common fields that describe this installation
// (product, versions, platform, user, session, context) and sends every Ingest event as those
// fields plus the event's own, through the back end's sender thread. initialize starts the back
// end and the short-lived thread that reads the processor's name; shutdown joins that thread,
// drains and ends the back end, after which every event is dropped with a log line.
//
// Thread safety: any thread; the wrapper's fields (flags, versions and the common fields, which
// the processor-name thread also writes) are guarded by one lock, never held while an event is
// handed to the back end. The application context is read through
// ApplicationContext::getInstance, so the wrapper lives inside a context.
class IngestWrapper : public ::IngestWrapper {
 public:
  IngestWrapper() = default;
  ~IngestWrapper() override;

  void initialize(bool esdLayout) override;
  void setUpdateMode(bool update) override;
  void setInstalledVersion(const std::string& version) override;
  std::string getInstallWorkflowName() const override;
  std::string getWorkflowName() const override;

  void sendEvent(const std::string& context, const std::string& subCategory,
                 const std::string& type, const std::string& subType, const std::string& value,
                 const AnalyticsParams& params) override;
  void sendErrorEvent(const std::string& context, const std::string& subCategory,
                      const std::string& subType, int32_t errorCode, const std::string& errorType,
                      const std::string& errorDescription, int32_t subErrorCode,
                      const AnalyticsParams& params) override;
  void sendQuitEvent() override;
  void setProxyCredentials(const std::string& username, const std::string& password) override;
  void setUserGuid(const std::string& guid) override;
  void setUserServiceLevel(const std::string& level) override;
  void setUserServiceCode(const std::string& code) override;
  void setCountryCode(const std::string& code) override;
  void addDORNStatusData(const std::string& statusXml, AnalyticsParams& params) override;
  void addQuitProgressParams(AnalyticsParams& params) override;
  void addErrorParams(AnalyticsParams& params) override;

  void setDownloadStarted(bool started) override;
  bool isDownloadStarted() const override;
  void setInstallStarted(bool started) override;
  bool isInstallStarted() const override;

  // The fields every event carries, as they stand.
  std::map<std::string, std::string> commonFields() const;

  // Joins the processor-name thread, waits up to 20 seconds for queued events, then ends the
  // back end; later events are dropped.
  void shutdown() override;

 private:
  void initCommonFields(bool esdLayout, const std::string& userAgent,
                        const std::string& osVersionText, const std::string& osBitness);
  void refreshCommonFields();
  // Writes a common field when `value` is not empty.
  void setCommonField(const std::string& name, const std::string& value);
  bool createAndSendEvent(const AnalyticsParams& fields);

  enum class Phase { kNew, kRunning, kEnded };

  mutable std::mutex mutex_;
  Phase phase_ = Phase::kNew;
  bool updateMode_ = false;
  bool downloadStarted_ = false;
  bool installStarted_ = false;
  std::string installedVersion_;
  std::map<std::string, std::string> commonFields_;
  std::thread hardwareThread_;  // reads the processor's name once; joined by shutdown
};

}  // namespace services

#endif  // SERVICES_ANALYTICS_INGEST_WRAPPER_H_
