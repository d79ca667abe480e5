// A stand-in for the package-installation library: the functions the installer resolves, an
// install workflow on a thread of its own that reports through the installer's callback and
// honours every answer, and a small record of what it installed. Scripted through the
// scenario file (dorn_scenario.h).
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/text/plain_xml.h"
#include "installer/install/dorn_interface.h"
#include "platform/elf/embedded_info_plist.h"
#include "platform/settings/platform_settings.h"
#include "standins/dorn/dorn_layout.h"
#include "standins/dorn/dorn_payload_check.h"
#include "standins/dorn/dorn_scenario.h"

ZOV_EMBED_LIBRARY_VERSION(ZOV_DORN_STANDIN_VERSION);

#define DORN_EXPORT extern "C" __attribute__((visibility("default")))

struct DornLibraryRefData {
  std::string xml;
};

namespace dorn_standin {
namespace {

// Asked while the installer holds us, so its answer can change: the quit confirmation or an
// error alert is on screen. Counts as a progress event for an installer that does not know it.
constexpr int32_t kEventCheckpoint = 6;
constexpr float kDownloadShare = 40.0f;

std::mutex statusMutex;
int32_t lastResult = DORN_STATUS_SUCCESS;
std::string lastPhase = "none";

std::string OwnLibraryPath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&OwnLibraryPath), &info) == 0 || info.dli_fname == nullptr) {
    return "";
  }
  // Loaded through /proc/self/fd/N by a careful caller: that names the open file.
  char resolved[PATH_MAX];
  return realpath(info.dli_fname, resolved) != nullptr ? std::string(resolved) : "";
}

class InstallWorkflow {
 public:
  InstallWorkflow(const DornWorkflowParams& params, std::string dataXml)
      : params_(params), dataXml_(std::move(dataXml)), scenario_(LoadScenario()) {}

  int32_t run() {
    const int32_t result = runPhases();
    std::lock_guard lock(statusMutex);
    lastResult = result;
    lastPhase = phase_;
    return result;
  }

 private:
  bool esdLayout() const { return params_.installMode == 1 || params_.installMode == 5; }

  void note(const std::string& line) {
    if (scenario_.journal.empty()) return;
    std::ofstream(scenario_.journal, std::ios::app) << line << "\n";
  }

  int32_t ask(DornProgressEvent& event) {
    const int32_t answer = params_.callback(&event);
    note("event " + std::to_string(event.eventType) + " " + std::to_string(event.errorCode) +
         " -> " + std::to_string(answer));
    return answer;
  }

  void pause(int milliseconds) {
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }

  // Asks again while the installer holds us (and, after an error, while the user declines to
  // quit, which brings the error back on screen).
  int32_t settle(int32_t answer, DornProgressEvent event, bool afterError) {
    while (answer == DORN_ANSWER_HOLD || (afterError && answer == DORN_ANSWER_QUIT_DECLINED)) {
      pause(scenario_.holdPollMs);
      event.eventType = kEventCheckpoint;
      answer = ask(event);
      if (answer == DORN_ANSWER_RETRY) copyProxyAnswer(event);
    }
    return answer;
  }

  void copyProxyAnswer(const DornProgressEvent& event) {
    if (event.errorCode != DORN_STATUS_DOWNLOAD_PROXY_AUTHENTICATION_REQUIRED) return;
    // The installer's texts are only good until its next callback: copied at once.
    proxyUsername_ = event.proxyUsername != nullptr ? event.proxyUsername : "";
    proxyPassword_ = event.proxyPassword != nullptr ? event.proxyPassword : "";
    note("proxy " + proxyUsername_ + " " + std::to_string(proxyPassword_.size()));
  }

  DornProgressEvent eventOf(int32_t type, float progress) const {
    DornProgressEvent event{};
    event.eventType = type;
    event.progress = progress;
    return event;
  }

  // The report that ends the download phase early.
  int32_t endDownload(int32_t code) {
    DornProgressEvent event = eventOf(DORN_EVENT_DOWNLOAD_ERROR, progress_);
    event.errorCode = code;
    event.downloadCompleteBeforeCancel = progress_;
    ask(event);
    return code;
  }

  int32_t stopped() {
    return phase_ == "download" ? endDownload(DORN_STATUS_DOWNLOAD_CANCELED)
                                : DORN_STATUS_DOWNLOAD_CANCELED;
  }

  // The scripted failure of this phase, with the retries the user asks for. 0: passed.
  int32_t scriptedFailure() {
    if (scenario_.failPhase != phase_ || scenario_.failCode == 0) return 0;
    for (int left = scenario_.failTimes; left > 0; --left) {
      DornProgressEvent event = eventOf(DORN_EVENT_PROGRESS, progress_);
      event.errorCode = scenario_.failCode;
      event.retryable = scenario_.failRetryable ? 1 : 0;
      const int32_t first = ask(event);
      if (first == DORN_ANSWER_RETRY) copyProxyAnswer(event);
      const int32_t answer = settle(first, event, true);
      if (answer == DORN_ANSWER_RETRY) continue;
      // Stopped while the error was on screen: the user quit. Stopped at once: the error stands.
      if (answer == DORN_ANSWER_STOP && first != DORN_ANSWER_STOP) return stopped();
      return phase_ == "download" ? endDownload(scenario_.failCode) : scenario_.failCode;
    }
    return 0;
  }

  // One step of progress; 0 to go on, else the result to end with.
  int32_t step(float progress) {
    progress_ = progress;
    DornProgressEvent event = eventOf(DORN_EVENT_PROGRESS, progress);
    if (ask(event) == DORN_ANSWER_STOP) return stopped();
    event = eventOf(kEventCheckpoint, progress);
    if (settle(ask(event), event, false) == DORN_ANSWER_STOP) return stopped();
    pause(scenario_.delayMs);
    return 0;
  }

  int32_t download() {
    phase_ = "download";
    DornProgressEvent start = eventOf(DORN_EVENT_DOWNLOAD_START, 0);
    if (settle(ask(start), start, false) == DORN_ANSWER_STOP) return stopped();
    for (int i = 1; i <= scenario_.steps; ++i) {
      if (const int32_t result = step(kDownloadShare * i / scenario_.steps)) return result;
      if (i == 1) {
        if (const int32_t result = scriptedFailure()) return result;
      }
    }
    DornProgressEvent end = eventOf(DORN_EVENT_DOWNLOAD_END, kDownloadShare);
    end.downloadRate = 1024.0f;
    if (settle(ask(end), end, false) == DORN_ANSWER_STOP) return stopped();
    return 0;
  }

  int32_t install() {
    phase_ = "install";
    const float base = esdLayout() ? 0.0f : kDownloadShare;
    progress_ = base;
    DornProgressEvent start = eventOf(DORN_EVENT_INSTALL_START, base);
    if (settle(ask(start), start, false) == DORN_ANSWER_STOP) return stopped();
    for (int i = 1; i < scenario_.steps; ++i) {
      if (const int32_t result = step(base + (100.0f - base) * i / scenario_.steps)) {
        return result;
      }
      if (i == 1) {
        if (const int32_t result = scriptedFailure()) return result;
      }
    }
    std::string error;
    // Nothing reaches the system, root's above all, that its maker did not sign.
    if (!PayloadIsGenuine(payloadFolder(), signatureRules(), error)) {
      note("payload refused: " + error);
      return DORN_STATUS_PACKAGE_NOT_GENUINE;
    }
    if (!LayOutSuite(folders_, payloadFolder(), OwnLibraryPath(), version_, error)) {
      note("layout failed: " + error);
      return DORN_STATUS_FILE_CREATE_ERROR;
    }
    if (!RecordInstalledVersion(folders_.utility, version_)) return DORN_STATUS_FILE_CREATE_ERROR;
    progress_ = 100.0f;
    DornProgressEvent done = eventOf(DORN_EVENT_PROGRESS, 100.0f);
    ask(done);
    return 0;
  }

  SignatureRules signatureRules() const {
    const platform::PlatformSettings& settings = platform::GetPlatformSettings();
    SignatureRules rules;
    const auto tool = settings.toolPaths.find("codesign");
    if (tool != settings.toolPaths.end()) rules.codesignTool = tool->second;
    rules.trustAnchorFolder = settings.trustAnchorFolder;
    rules.acceptedOrganisations = settings.acceptedSignerOrganisations;
    if (!scenario_.codesignTool.empty()) rules.codesignTool = scenario_.codesignTool;
    if (!scenario_.trustAnchorFolder.empty()) rules.trustAnchorFolder = scenario_.trustAnchorFolder;
    if (!scenario_.acceptedSignerOrganisation.empty()) {
      rules.acceptedOrganisations = {scenario_.acceptedSignerOrganisation};
    }
    return rules;
  }

  std::string payloadFolder() const {
    const std::string sourcePath = plain_xml::FirstElementText(dataXml_, "sourcePath");
    if (!sourcePath.empty()) return sourcePath;
    const std::string library = OwnLibraryPath();
    if (library.empty()) return "";
    return std::filesystem::path(library).parent_path() / "payload";
  }

  int32_t runPhases() {
    const std::string root = !scenario_.systemRoot.empty()
                                 ? scenario_.systemRoot
                                 : platform::GetPlatformSettings().systemRoot;
    folders_ = SuiteFoldersUnder(root);
    const std::string entry =
        params_.applicationEntryXml != nullptr ? params_.applicationEntryXml : "";
    version_ = !scenario_.version.empty() ? scenario_.version
                                          : plain_xml::FirstElementText(entry, "version");
    if (version_.empty()) version_ = ZOV_DORN_STANDIN_VERSION;
    if (InstalledVersion(folders_.utility) == version_ && scenario_.result < 0) {
      return DORN_STATUS_NO_UPDATE_NEEDED;
    }
    if (!esdLayout()) {
      if (const int32_t result = download()) return result;
    }
    if (const int32_t result = install()) return result;
    return scenario_.result >= 0 ? scenario_.result : DORN_STATUS_SUCCESS;
  }

  const DornWorkflowParams params_;
  const std::string dataXml_;
  const Scenario scenario_;
  SuiteFolders folders_;
  std::string version_;
  std::string phase_ = "start";
  float progress_ = 0.0f;
  std::string proxyUsername_;
  std::string proxyPassword_;
};

// Runs the install on a thread of its own and waits for it, as the library's callers expect.
int32_t RunOnOwnThread(const DornWorkflowParams* params, const char* dataXml) {
  if (params == nullptr || params->callback == nullptr) return DORN_STATUS_INVALID_ARGUMENTS;
  // The caller's texts live until we return; the copies are ours anyway.
  InstallWorkflow workflow(*params, dataXml != nullptr ? dataXml : "");
  int32_t result = DORN_STATUS_ERROR;
  std::thread worker([&] { result = workflow.run(); });
  worker.join();
  return result;
}

}  // namespace
}  // namespace dorn_standin

DORN_EXPORT int32_t dorn_createLibraryRef(DornLibraryRef* ref, const char* suitePath) {
  if (ref == nullptr || suitePath == nullptr) return DORN_STATUS_INVALID_ARGUMENTS;
  *ref = new (std::nothrow) DornLibraryRefData{dorn_standin::InstalledPackagesXml(suitePath)};
  return *ref != nullptr ? DORN_STATUS_SUCCESS : DORN_STATUS_ERROR;
}

DORN_EXPORT int32_t dorn_getInstalledPackagesInfo(DornLibraryRef ref, const char** xml) {
  if (ref == nullptr || xml == nullptr) return DORN_STATUS_INVALID_LIBRARY_REF;
  *xml = ref->xml.c_str();
  return DORN_STATUS_SUCCESS;
}

DORN_EXPORT void dorn_freeLibraryRef(DornLibraryRef* ref) {
  if (ref == nullptr) return;
  delete *ref;
  *ref = nullptr;
}

DORN_EXPORT int32_t dorn_startWorkflow(const DornWorkflowParams* params, void** slot) {
  if (slot != nullptr) *slot = nullptr;
  return dorn_standin::RunOnOwnThread(params, nullptr);
}

DORN_EXPORT int32_t dorn_startWorkflowWithData(const DornWorkflowParams* params,
                                               const char* dataXml, void** slot) {
  if (slot != nullptr) *slot = nullptr;
  return dorn_standin::RunOnOwnThread(params, dataXml);
}

DORN_EXPORT int32_t dorn_getInstallStatus(char** statusXml) {
  if (statusXml == nullptr) return DORN_STATUS_INVALID_ARGUMENTS;
  std::string xml;
  {
    std::lock_guard lock(dorn_standin::statusMutex);
    const std::string result = std::to_string(dorn_standin::lastResult);
    xml = "<install_result><result>" + result +
          "</result><ets_params>"
          "<param><name>DORN_Result</name><value>" +
          result +
          "</value></param>"
          "<param><name>DORN_Phase</name><value>" +
          dorn_standin::lastPhase + "</value></param></ets_params></install_result>";
  }
  *statusXml = strdup(xml.c_str());
  return *statusXml != nullptr ? DORN_STATUS_SUCCESS : DORN_STATUS_ERROR;
}

DORN_EXPORT void dorn_freeString(char** text) {
  if (text == nullptr) return;
  free(*text);
  *text = nullptr;
}
