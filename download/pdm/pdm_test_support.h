/*
 * Gives tests a manager that runs fast, a log they can search and a list of the events it raised.
 * The manager works on its own thread, so a test starts it through the handle, waits with
 * WaitForEnd and then looks at the log and the events. The captured log replaces the process-wide
 * logger, so only one may exist at a time.
 */
#ifndef DOWNLOAD_PDM_PDM_TEST_SUPPORT_H_
#define DOWNLOAD_PDM_PDM_TEST_SUPPORT_H_

// Log capture and small file helpers for the package download manager's tests. Test code only.

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "download/pdm/package_download_manager.h"
#include "download/pdm/pdm_instance.h"
#include "download/pdm/pdm_log.h"
#include "foundation/logging/logger.h"
#include "tests/support/recording_log_target.h"

namespace pdm_test {

// Points the manager's logger at a recording target for the life of the object.
class CapturedLog {
 public:
  CapturedLog() {
    tarvo::LogTargetRegistry::GetInstance().AddLogTarget(&target_);
    zelvo::PackageDownloadManager::PdmLoggerHolder::instance().set(&logger_, "Bootstrapper");
  }
  // The holder lets go of the logger first, since logger_ is destroyed with this object and a
  // later log line would otherwise reach a dead logger.
  ~CapturedLog() {
    zelvo::PackageDownloadManager::PdmLoggerHolder::instance().set(nullptr, "");
    tarvo::LogTargetRegistry::GetInstance().RemoveLogTarget(&target_);
  }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  bool Contains(const std::string& text) const { return target_.Contains(text); }
  // Counts matching records, not matches: a message that has the text twice counts once.
  int Count(const std::string& text) const {
    int count = 0;
    for (const auto& record : target_.Records()) {
      if (record.message.find(text) != std::string::npos) ++count;
    }
    return count;
  }
  std::vector<testing_support::RecordingLogTarget::Record> Records() const {
    return target_.Records();
  }

 private:
  testing_support::RecordingLogTarget target_{"PdmTest"};
  tarvo::Logger logger_{"PdmTest"};
};

// Keeps every event a manager raises.
class RecordingIntercept : public zelvo::PackageDownloadManager::IPdmIntercept {
 public:
  // Runs on the manager thread while a test may be reading, hence the mutex. The data belongs to
  // the instance, so the values are copied out here. An event whose size does not fit its type is
  // not recorded.
  int onEvent(int32_t* eventType, void* data, uint64_t size) override {
    using namespace zelvo::PackageDownloadManager;
    std::lock_guard<std::mutex> lock(mutex_);
    if (*eventType == PDM_EVENT_PROGRESS && size == sizeof(PdmStatus)) {
      progress_.push_back(static_cast<PdmStatus*>(data)->progress);
    } else if (*eventType == PDM_EVENT_ERROR && size == sizeof(PdmErrorInfo)) {
      errors_.push_back(*static_cast<PdmErrorInfo*>(data));
    }
    return 0;
  }
  std::vector<int32_t> progress() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return progress_;
  }
  std::vector<zelvo::PackageDownloadManager::PdmErrorInfo> errors() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return errors_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<int32_t> progress_;
  std::vector<zelvo::PackageDownloadManager::PdmErrorInfo> errors_;
};

// A manager whose thread cycles every few milliseconds; destroyed with the object.
class ManagerUnderTest {
 public:
  ManagerUnderTest() {
    zelvo::PackageDownloadManager::createPackageDownloadManager(&handle);
    // The manager thread reads cycle without a lock of its own, so it is set here, before any
    // start.
    handle->cycle = std::chrono::milliseconds(5);
    // Replaces the 100 ms wait between attempts to read a validation file with nothing.
    handle->validatorFactory.setPause([](std::chrono::milliseconds) {});
  }
  ~ManagerUnderTest() { zelvo::PackageDownloadManager::destroyPackageDownloadManager(&handle); }
  ManagerUnderTest(const ManagerUnderTest&) = delete;
  ManagerUnderTest& operator=(const ManagerUnderTest&) = delete;

  zelvo::PackageDownloadManager::PdmStatus Status() {
    zelvo::PackageDownloadManager::PdmStatus status;
    zelvo::PackageDownloadManager::getPackageDownloadStatus(&handle, &status);
    return status;
  }
  zelvo::PackageDownloadManager::PdmErrorInfo Error() {
    zelvo::PackageDownloadManager::PdmErrorInfo error;
    zelvo::PackageDownloadManager::getPackageDownloadError(&handle, &error);
    return error;
  }
  // Polls until the status word is one that ends a client's polling (or `word` when given).
  int32_t WaitForEnd(int32_t word = 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      const int32_t status = Status().status;
      // The mask covers a pause with error (2), a stop with error (4) and the three completed
      // values (32, 64, 128). Ready (8) and running (16) keep the loop going.
      if (word != 0 ? status == word : (status & (2 | 4 | 32 | 64 | 128)) != 0) return status;
      // After 60 seconds the last status is returned as it is, so a caller has to compare the
      // result to notice a timeout.
      if (std::chrono::steady_clock::now() > deadline) return status;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  zelvo::PackageDownloadManager::PdmHandle handle = nullptr;
};

}  // namespace pdm_test

#endif  // DOWNLOAD_PDM_PDM_TEST_SUPPORT_H_
