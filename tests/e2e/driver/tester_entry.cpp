// The UI tester hook's entry points: the demo driver lives from "initializeTester" to
// "finalizeTester". The library is never unmapped (linked "nodelete"), so a script answer that
// arrives after the end still finds its code.
#include <memory>

#include "tests/e2e/driver/driver.h"

namespace {

std::unique_ptr<demo_driver::Driver>& TheDriver() {
  static std::unique_ptr<demo_driver::Driver> driver;
  return driver;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void initializeTester(int argc, const char* const* argv) {
  if (!TheDriver()) TheDriver() = demo_driver::Driver::Create(demo_driver::ParseDriverOptions(argc, argv));
}

__attribute__((visibility("default"))) void registerHTMLView(const char* viewName, void* view) {
  if (TheDriver() && viewName != nullptr) TheDriver()->viewRegistered(viewName);
}

__attribute__((visibility("default"))) void finalizeTester() { TheDriver().reset(); }
}
