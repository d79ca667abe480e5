#ifndef DOWNLOAD_PDM_PDM_TEST_SUPPORT_H_
#define DOWNLOAD_PDM_PDM_TEST_SUPPORT_H_

// Log capture and small file helpers for the package download manager's tests. Test code only.

#include <string>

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
  ~CapturedLog() {
    zelvo::PackageDownloadManager::PdmLoggerHolder::instance().set(nullptr, "");
    tarvo::LogTargetRegistry::GetInstance().RemoveLogTarget(&target_);
  }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  bool Contains(const std::string& text) const { return target_.Contains(text); }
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

}  // namespace pdm_test

#endif  // DOWNLOAD_PDM_PDM_TEST_SUPPORT_H_
