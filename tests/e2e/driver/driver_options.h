#ifndef TESTS_E2E_DRIVER_DRIVER_OPTIONS_H_
#define TESTS_E2E_DRIVER_DRIVER_OPTIONS_H_

#include <optional>
#include <string>

namespace demo_driver {

// The driver's own arguments, taken from the installer's command line (which ignores them):
// "--driverOut=<dir>" (without it the driver does nothing), "--driverAuto" (act on the road;
// without it only watch), "--driverAccount=<file>", "--driverScenario=<file>".
struct DriverOptions {
  std::string outDir;
  bool autoAct = false;
  std::string accountFile;
  std::string scenarioFile;
};

DriverOptions ParseDriverOptions(int argc, const char* const* argv);

struct Account {
  std::string email;
  std::string password;
};

// The text of a file that holds a secret. Refused (with the reason in `error`) unless it is a
// small regular file of this user that nobody else may read or change.
std::optional<std::string> ReadPrivateFile(const std::string& path, std::string& error);

// The account file (a private file): first line the e-mail address, second the password.
std::optional<Account> ReadAccount(const std::string& path, std::string& error);

// The first line of `text`, without its end; `at` moves to the next line.
std::string NextLine(const std::string& text, size_t& at);

}  // namespace demo_driver

#endif  // TESTS_E2E_DRIVER_DRIVER_OPTIONS_H_
