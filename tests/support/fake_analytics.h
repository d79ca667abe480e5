/*
 * Turns the calls made on the two analytics interfaces into text lines in a CallJournal that the
 * test passes in, so their order can be compared with the calls that other fakes put in the same
 * journal. A line is the service's prefix, the method name and the arguments in parentheses, and
 * tests match it as plain text. Name lookups, workflow names and the started flags leave no line;
 * they answer from members that the test or an earlier call has set. Both classes hold the journal
 * by reference and write to it even in their destructors, so it must outlive them.
 */
#ifndef TESTS_SUPPORT_FAKE_ANALYTICS_H_
#define TESTS_SUPPORT_FAKE_ANALYTICS_H_

// Recording fakes of the two analytics wrappers. Test code only.

#include <atomic>
#include <functional>
#include <map>

#include "installer/workflow/neighbours/analytics.h"
#include "tests/support/call_journal.h"

namespace fakes {

// Writes the parameters as one text in the container's own iteration order, with a semicolon after
// each pair: a=1 and b=2 give "{a=1;b=2;}", and no parameters give "{}". Expected journal lines in
// tests depend on this exact form, including the last semicolon.
inline std::string ParamsText(const AnalyticsParams& params) {
  std::string text = "{";
  for (const auto& [key, value] : params) text += key + "=" + value + ";";
  return text + "}";
}

// Sending methods only add a line; nothing goes out. A test steers it through the two name maps
// and the install-start hook.
class FakeETSWrapper : public ETSWrapper {
 public:
  explicit FakeETSWrapper(CallJournal& journal) : journal_(journal) {}
  // The line marks when the owner destroys the wrapper, so a test can check the teardown order and
  // that shutdown() came first.
  ~FakeETSWrapper() override { journal_.add("~ETSWrapper"); }

  void sendServiceEvent(const std::string& type) override {
    journal_.add("ETS::sendServiceEvent(" + type + ")");
  }
  // Name and parameters are joined by a bar, so name "n" with k=v ends in "(n|{k=v;})".
  void sendServiceEventWithParams(const std::string& name, const AnalyticsParams& p) override {
    journal_.add("ETS::sendServiceEventWithParams(" + name + "|" + ParamsText(p) + ")");
  }
  void setInstallMode(const std::string& mode) override {
    journal_.add("ETS::setInstallMode(" + mode + ")");
  }
  void setInstalledVersion(const std::string& v) override {
    journal_.add("ETS::setInstalledVersion(" + v + ")");
  }
  void setUserGuid(const std::string& g) override { journal_.add("ETS::setUserGuid(" + g + ")"); }
  void setCountryCode(const std::string& c) override {
    journal_.add("ETS::setCountryCode(" + c + ")");
  }
  void setProxyCredentials(const std::string& u, const std::string& p) override {
    journal_.add("ETS::setProxyCredentials(" + u + "|" + p + ")");
  }
  void sendProxyModeEvent() override { journal_.add("ETS::sendProxyModeEvent()"); }
  void sendCarouselLoadEvent(int start) override {
    journal_.add("ETS::sendCarouselLoadEvent(" + Args(start) + ")");
  }
  // The parameters come first and the number last, as in "({k=v;}|1)".
  void sendPIIConsentEvent(const AnalyticsParams& p, int accepted) override {
    journal_.add("ETS::sendPIIConsentEvent(" + ParamsText(p) + "|" + Args(accepted) + ")");
  }
  void sendQuitEvent() override { journal_.add("ETS::sendQuitEvent()"); }
  void sendDownloadStartEvent() override { journal_.add("ETS::sendDownloadStartEvent()"); }
  void sendDownloadRetryEvent(const std::string& code) override {
    journal_.add("ETS::sendDownloadRetryEvent(" + code + ")");
  }
  // The progress event is left out of the line, so a test can tell that the call came but not with
  // which progress.
  void sendDownloadEndEvent(const DornProgressEvent&) override {
    journal_.add("ETS::sendDownloadEndEvent()");
  }
  // Args writes the bool as a number: "E1", "text" and true give "E1|text|1". The progress event
  // is not recorded.
  void sendDownloadFatalErrorEvent(const std::string& e, const std::string& s, bool cancelled,
                                   const DornProgressEvent&) override {
    journal_.add("ETS::sendDownloadFatalErrorEvent(" + Args(e, s, cancelled) + ")");
  }
  // The line is added before the hook runs, so whatever the hook causes to be recorded comes after
  // it. The journal's lock is already released by then, so the hook may use the journal itself.
  // Without a hook the call is only recorded.
  void sendInstallStartEvent() override {
    journal_.add("ETS::sendInstallStartEvent()");
    if (onInstallStart) onInstallStart();
  }
  void sendInstallEndEvent() override { journal_.add("ETS::sendInstallEndEvent()"); }
  void sendInstallFatalErrorEvent(const std::string& e) override {
    journal_.add("ETS::sendInstallFatalErrorEvent(" + e + ")");
  }
  // Returns false and leaves `name` as it was when the code is not in the map. The lookup is not
  // recorded.
  bool findDornStatusName(int32_t code, std::string& name) const override {
    const auto found = statusNames.find(code);
    if (found == statusNames.end()) return false;
    name = found->second;
    return true;
  }
  // Works like findDornStatusName, but on its own map, so the same code can have a different name
  // in each.
  bool findDownloadErrorName(int32_t code, std::string& name) const override {
    const auto found = downloadErrorNames.find(code);
    if (found == downloadErrorNames.end()) return false;
    name = found->second;
    return true;
  }
  void setInstallStatusText(const std::string& xml) override {
    journal_.add("ETS::setInstallStatusText(" + xml + ")");
  }
  void shutdown() override { journal_.add("ETS::shutdown()"); }

  // Both maps start empty, so lookups fail until a test adds names. They have no lock: fill them
  // before another thread can look something up.
  std::map<int32_t, std::string> statusNames;
  std::map<int32_t, std::string> downloadErrorNames;
  // Called on the library's thread when it reports the install's start; set before it starts.
  std::function<void()> onInstallStart;

 private:
  CallJournal& journal_;
};

// Besides recording, it keeps the update mode and the two started flags, so that code which sets
// them reads back the same state.
class FakeIngestWrapper : public IngestWrapper {
 public:
  explicit FakeIngestWrapper(CallJournal& journal) : journal_(journal) {}
  ~FakeIngestWrapper() override { journal_.add("~IngestWrapper"); }

  void initialize(bool esd) override { journal_.add("Ingest::initialize(" + Args(esd) + ")"); }
  // The mode is stored as well as recorded, because getInstallWorkflowName() chooses its answer by
  // it.
  void setUpdateMode(bool update) override {
    update_ = update;
    journal_.add("Ingest::setUpdateMode(" + Args(update) + ")");
  }
  void setInstalledVersion(const std::string& v) override {
    journal_.add("Ingest::setInstalledVersion(" + v + ")");
  }
  // Gives the install name until setUpdateMode(true) is called, and again after
  // setUpdateMode(false).
  std::string getInstallWorkflowName() const override {
    return update_ ? "OVI Update" : "OVI Install";
  }
  std::string getWorkflowName() const override { return workflowName; }
  // Puts in a fixed marker instead of real progress. The call itself is not recorded; a test sees
  // that it happened when the marker turns up in the parameters of a later event. A value already
  // under this key is replaced.
  void addQuitProgressParams(AnalyticsParams& p) override {
    p["ovi.progress_while_quit"] = "quit-progress";
  }
  // Leaves a fixed marker in the same way, under the error code's key.
  void addErrorParams(AnalyticsParams& p) override { p["event.error_code"] = "error-fields"; }
  // The five texts are joined by bars and the parameters follow as the last part, so an empty text
  // still shows as two bars in a row and the positions stay fixed.
  void sendEvent(const std::string& context, const std::string& subCategory,
                 const std::string& type, const std::string& subType, const std::string& value,
                 const AnalyticsParams& p) override {
    journal_.add("Ingest::sendEvent(" + Args(context, subCategory, type, subType, value) + "|" +
                 ParamsText(p) + ")");
  }
  // The order in the line is that of the signature: `code` is the fourth part, `subCode` the
  // seventh, and the parameters close it.
  void sendErrorEvent(const std::string& context, const std::string& subCategory,
                      const std::string& subType, int32_t code, const std::string& type,
                      const std::string& description, int32_t subCode,
                      const AnalyticsParams& p) override {
    journal_.add("Ingest::sendErrorEvent(" +
                 Args(context, subCategory, subType, code, type, description, subCode) + "|" +
                 ParamsText(p) + ")");
  }
  void sendQuitEvent() override { journal_.add("Ingest::sendQuitEvent()"); }
  void setProxyCredentials(const std::string& u, const std::string& p) override {
    journal_.add("Ingest::setProxyCredentials(" + u + "|" + p + ")");
  }
  void setUserGuid(const std::string& g) override {
    journal_.add("Ingest::setUserGuid(" + g + ")");
  }
  void setUserServiceLevel(const std::string& l) override {
    journal_.add("Ingest::setUserServiceLevel(" + l + ")");
  }
  void setUserServiceCode(const std::string& c) override {
    journal_.add("Ingest::setUserServiceCode(" + c + ")");
  }
  void setCountryCode(const std::string& c) override {
    journal_.add("Ingest::setCountryCode(" + c + ")");
  }
  // Only the XML is recorded; the parameters stay unchanged, so a later event shows nothing from
  // this call.
  void addDORNStatusData(const std::string& xml, AnalyticsParams&) override {
    journal_.add("Ingest::addDORNStatusData(" + xml + ")");
  }
  // The started flags are stored without a line, so a test checks them through the getters and not
  // through the journal.
  void setDownloadStarted(bool s) override { downloadStarted_ = s; }
  bool isDownloadStarted() const override { return downloadStarted_; }
  void setInstallStarted(bool s) override { installStarted_ = s; }
  bool isInstallStarted() const override { return installStarted_; }
  void shutdown() override { journal_.add("Ingest::shutdown()"); }

  std::string workflowName = "Workflow";

 private:
  CallJournal& journal_;
  // Atomic, so that one thread can set the flags while another reads them without a lock.
  std::atomic<bool> update_{false};
  std::atomic<bool> downloadStarted_{false};
  std::atomic<bool> installStarted_{false};
};

}  // namespace fakes

#endif  // TESTS_SUPPORT_FAKE_ANALYTICS_H_
