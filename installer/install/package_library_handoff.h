#ifndef INSTALLER_INSTALL_PACKAGE_LIBRARY_HANDOFF_H_
#define INSTALLER_INSTALL_PACKAGE_LIBRARY_HANDOFF_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/threads/utility_thread.h"
#include "installer/install/dorn_interface.h"
#include "installer/install/dorn_library.h"
#include "installer/workflow/workflow_clock.h"
#include "installer/workflow/workflow_steps.h"

class ApplicationContext;
class WorkflowManager;

// The hand-off to the package-installation library: the steps that find, check and load it
// (on the download thread) and run its install workflow (on the install thread), and the
// progress callback through which the library reports and the installer answers.
//
// Thread safety: the step handlers run on the workflow thread, the two workers on their own
// threads, the callback on whatever thread the library reports from; callbacks are handled one
// at a time. The library stays loaded until the object is destroyed, after its threads.
class PackageLibraryHandoff : public WorkflowSteps {
 public:
  // Registers the handlers of DOWNLOAD_AND_LOAD_DORN and INSTALL_ZOV with `workflow`.
  PackageLibraryHandoff(ApplicationContext& context, WorkflowManager& workflow,
                        std::shared_ptr<WorkflowClock> clock);
  ~PackageLibraryHandoff() override;
  PackageLibraryHandoff(const PackageLibraryHandoff&) = delete;
  PackageLibraryHandoff& operator=(const PackageLibraryHandoff&) = delete;

  void joinThreads() override;

  // Step handlers.
  void downloadAndLoadDORN();
  void StartInstallWorkflow();

  // Body of the download thread: loads the library and moves on to INSTALL_ZOV.
  void handleDownloadDORNState();
  // Finds, checks and loads the library; every failure is reported before it returns false.
  bool loadPackageLibrary();
  // Body of the install thread.
  void InstallThreadProc();
  // Answers one event of the library (a DornCallbackAnswer).
  int32_t dornProgressCallback(DornProgressEvent* event);

  // Seconds since the install start (for "ZOVC_BOOTSTRAP_INSTALL_END") or the download start
  // (any other name), or empty unless that start lies in the past.
  std::string getPhaseDuration(const std::string& eventName) const;
  bool isLibraryLoaded() const { return packageLibrary_.isLoaded(); }

 private:
  static void downloadDORNThreadProc(void* self);
  static void installThreadEntry(void* self);
  // What the library is handed: reaches the one handoff whose install is running.
  static int32_t progressCallbackEntry(DornProgressEvent* event);

  bool locateLibrary(std::string& libraryPath);
  int32_t runLibraryWorkflow();
  void finishInstall(int32_t result);
  int32_t processEvent(DornProgressEvent& event);
  int32_t processProgress(const DornProgressEvent& event);
  void answerProxyCredentials(DornProgressEvent& event);
  std::string progressText() const;

  ApplicationContext& context_;
  WorkflowManager& workflow_;
  std::shared_ptr<WorkflowClock> clock_;

  DornLibrary packageLibrary_;
  std::atomic<int64_t> downloadStartTime_{0};
  std::atomic<int64_t> installStartTime_{0};
  std::atomic<bool> installRunning_{false};

  std::mutex callbackMutex_;
  // The proxy credentials last handed to the library, which reads them after the callback
  // returns: copies only the callback replaces, kept until the install call has returned.
  std::string answeredProxyUsername_;
  std::string answeredProxyPassword_;

  UtilityThread downloadThread_{false};
  UtilityThread installThread_{false};
};

#endif  // INSTALLER_INSTALL_PACKAGE_LIBRARY_HANDOFF_H_
