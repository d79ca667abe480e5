#ifndef INSTALLER_LOG_INSTALLER_LOG_SETUP_H_
#define INSTALLER_LOG_INSTALLER_LOG_SETUP_H_

#include <memory>
#include <string>
#include <utility>

#include "foundation/logging/log_target_default.h"
#include "foundation/logging/logger.h"

// The installer log of one run, owned by the application context: the file target "NEV.log"
// in Orvane/ZOV of the user's Logs folder under the target list "NEVB_Logs", and the logger
// that InstallerLogCallback writes through. Construction sets everything up and writes the
// start banner; destruction writes the end banner and the closing line, if one was set, and
// takes it all down, after which the callback drops every line. Create it on the main thread
// before any other thread logs and destroy it after they have ended.
class InstallerLogSetup {
 public:
  // `isAdmin`: the process runs as root; its records carry the role "Admin", else "Setup".
  explicit InstallerLogSetup(bool isAdmin);
  ~InstallerLogSetup();
  InstallerLogSetup(const InstallerLogSetup&) = delete;
  InstallerLogSetup& operator=(const InstallerLogSetup&) = delete;

  // The line written last, after the end banner: a silent run's result, which a reader of the
  // log finds at its end as a deployment script finds it at the end of the output. Main thread.
  void setClosingLine(std::string line) { closingLine_ = std::move(line); }

  tarvo::LogTargetDefault* logTarget() const { return logTarget_.get(); }
  tarvo::Logger* logger() const { return logger_.get(); }

 private:
  std::unique_ptr<tarvo::LogTargetDefault> logTarget_;
  std::unique_ptr<tarvo::Logger> logger_;
  std::string closingLine_;
};

#endif  // INSTALLER_LOG_INSTALLER_LOG_SETUP_H_
