#ifndef TESTS_E2E_DRIVER_SCREEN_RECORD_H_
#define TESTS_E2E_DRIVER_SCREEN_RECORD_H_

#include <string>

#include "platform/files/scoped_fd.h"

namespace demo_driver {

// "screens.log" in the output folder: one line per screen, action or event, each after the UTC
// time, written through at once so that a harness reads it while the run goes on.
class ScreenRecord {
 public:
  // Makes the folder when it is missing; false (with the reason) when the log cannot be opened.
  bool open(const std::string& folder, std::string& error);
  void line(const std::string& text);
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  ScopedFd fd_;
};

}  // namespace demo_driver

#endif  // TESTS_E2E_DRIVER_SCREEN_RECORD_H_
