#ifndef INSTALLER_WORKFLOW_NEIGHBOURS_ANALYTICS_H_
#define INSTALLER_WORKFLOW_NEIGHBOURS_ANALYTICS_H_

#include <cstdint>
#include <map>
#include <string>

#include "installer/install/dorn_interface.h"

// Extra properties of an analytics event.
using AnalyticsParams = std::map<std::string, std::string>;

// The event-tracking wrapper (XML event service). Every send queues the event for the wrapper's
// background sender; no caller uses a result. The application context owns the one wrapper of
// the process; shutting it down waits up to 20 seconds for the queue and is the first step of the
// context's teardown, after which the wrapper drops every event.
// Thread safety: any thread.
class ETSWrapper {
 public:
  virtual ~ETSWrapper() = default;

  // A ZOVC_SERVICE event whose eventType is `eventType`.
  virtual void sendServiceEvent(const std::string& eventType) = 0;
  virtual void sendServiceEventWithParams(const std::string& eventName,
                                          const AnalyticsParams& params) = 0;

  // "Fresh" at first; "Update", "MQT", "ESD-Update" or "ESD" as pre-initialisation finds.
  virtual void setInstallMode(const std::string& mode) = 0;
  virtual void setInstalledVersion(const std::string& version) = 0;
  virtual void setUserGuid(const std::string& guid) = 0;
  virtual void setCountryCode(const std::string& code) = 0;
  virtual void setProxyCredentials(const std::string& username, const std::string& password) = 0;

  // The service event "wur-proxy-mode", at most once per process.
  virtual void sendProxyModeEvent() = 0;
  virtual void sendCarouselLoadEvent(int start) = 0;
  virtual void sendPIIConsentEvent(const AnalyticsParams& params, int alreadyAccepted) = 0;
  virtual void sendQuitEvent() = 0;
  virtual void sendDownloadStartEvent() = 0;
  virtual void sendDownloadRetryEvent(const std::string& codeText) = 0;
  virtual void sendDownloadEndEvent(const DornProgressEvent& event) = 0;
  virtual void sendDownloadFatalErrorEvent(const std::string& errorName,
                                           const std::string& subErrorName, bool cancelled,
                                           const DornProgressEvent& event) = 0;
  virtual void sendInstallStartEvent() = 0;
  virtual void sendInstallEndEvent() = 0;
  virtual void sendInstallFatalErrorEvent(const std::string& errorName) = 0;

  // The wrapper's table of package-installation status names; false for a code it lacks.
  virtual bool findDornStatusName(int32_t code, std::string& name) const = 0;
  // The download engine's error names ("ERROR_HTTP_FAILURE" for -40); false for a code it
  // lacks.
  virtual bool findDownloadErrorName(int32_t code, std::string& name) const = 0;
  // The library's install-status XML, kept for later events.
  virtual void setInstallStatusText(const std::string& xml) = 0;

  // Waits up to 20 seconds for queued events, then stops the sender; later events are dropped.
  virtual void shutdown() = 0;
};

// The Ingest wrapper (JSON ingest service). Owned as the event-tracking wrapper is; shut down
// as the second step of the context's teardown.
// Thread safety: any thread.
class IngestWrapper {
 public:
  virtual ~IngestWrapper() = default;

  // Starts the sender; with `esdLayout` every event names the installer kind "ESD". Once, at
  // the end of a successful pre-initialisation.
  virtual void initialize(bool esdLayout) = 0;
  virtual void setUpdateMode(bool update) = 0;
  virtual void setInstalledVersion(const std::string& version) = 0;
  // "OVI Update" in update mode, else "OVI Install".
  virtual std::string getInstallWorkflowName() const = 0;
  // The name of the part of the installer the current screen belongs to.
  virtual std::string getWorkflowName() const = 0;
  // Add the quit-time progress fields, and the error fields of the workflow state.
  virtual void addQuitProgressParams(AnalyticsParams& params) = 0;
  virtual void addErrorParams(AnalyticsParams& params) = 0;

  virtual void sendEvent(const std::string& context, const std::string& subCategory,
                         const std::string& type, const std::string& subType,
                         const std::string& value, const AnalyticsParams& params) = 0;
  virtual void sendErrorEvent(const std::string& context, const std::string& subCategory,
                              const std::string& subType, int32_t errorCode,
                              const std::string& errorType, const std::string& errorDescription,
                              int32_t subErrorCode, const AnalyticsParams& params) = 0;
  virtual void sendQuitEvent() = 0;
  virtual void setProxyCredentials(const std::string& username, const std::string& password) = 0;
  // An empty text is ignored.
  virtual void setUserGuid(const std::string& guid) = 0;
  virtual void setUserServiceLevel(const std::string& level) = 0;
  virtual void setUserServiceCode(const std::string& code) = 0;
  virtual void setCountryCode(const std::string& code) = 0;
  // Adds every //install_result/ets_params/param as "ovi." + name.
  virtual void addDORNStatusData(const std::string& statusXml, AnalyticsParams& params) = 0;

  // Set by the package-library progress callback, read before the end and error events.
  virtual void setDownloadStarted(bool started) = 0;
  virtual bool isDownloadStarted() const = 0;
  virtual void setInstallStarted(bool started) = 0;
  virtual bool isInstallStarted() const = 0;

  // Waits up to 20 seconds for queued events, then stops the sender; later events are dropped.
  virtual void shutdown() = 0;
};

#endif  // INSTALLER_WORKFLOW_NEIGHBOURS_ANALYTICS_H_
