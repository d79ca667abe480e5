/*
 * Turns the command line into DriverOptions and reads the account file those options may name.
 * ReadAccount gets the text from ReadPrivateFile, which checks the opened file before reading it,
 * and cuts it into lines with NextLine. Failures come back as an empty optional with the reason in
 * `error`.
 */
#include "tests/e2e/driver/driver_options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/files/scoped_fd.h"

namespace demo_driver {
namespace {

constexpr size_t kMaxPrivateFileBytes = 4096;

// Leaves `value` alone unless the argument starts with the option, whose "=" is part of the match.
// "--driverOut=" with nothing after it gives an empty value.
bool TakeValue(std::string_view argument, std::string_view option, std::string& value) {
  if (argument.substr(0, option.size()) != option) return false;
  value = std::string(argument.substr(option.size()));
  return true;
}

}  // namespace

DriverOptions ParseDriverOptions(int argc, const char* const* argv) {
  DriverOptions options;
  for (int i = 1; i < argc && argv != nullptr; ++i) {
    if (argv[i] == nullptr) continue;
    const std::string_view argument = argv[i];
    if (argument == "--driverAuto") {
      options.autoAct = true;
      continue;
    }
    // The chain stops at the first option that matches; when an option is repeated, the last one
    // holds.
    TakeValue(argument, "--driverOut=", options.outDir) ||
        TakeValue(argument, "--driverAccount=", options.accountFile) ||
        TakeValue(argument, "--driverScenario=", options.scenarioFile);
  }
  return options;
}

std::optional<std::string> ReadPrivateFile(const std::string& path, std::string& error) {
  // O_NOFOLLOW refuses a path that ends in a symbolic link, and O_NONBLOCK keeps a FIFO from
  // blocking the open before the file type is checked.
  ScopedFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.IsValid()) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat status {};
  // Asked of the descriptor, not the path, so the checks are about the very file that is read.
  if (fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    error = path + " is no regular file";
    return std::nullopt;
  }
  // Any group or other bit refuses the file: 0644 leaves 044 and fails, 0600 leaves 0 and passes.
  if (status.st_uid != geteuid() || (status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    error = path + " must belong to this user and be readable by no one else";
    return std::nullopt;
  }
  if (status.st_size > static_cast<off_t>(kMaxPrivateFileBytes)) {
    error = path + " is too large";
    return std::nullopt;
  }
  std::string text(static_cast<size_t>(status.st_size), '\0');
  size_t filled = 0;
  while (filled < text.size()) {
    const ssize_t got = read(fd.Get(), text.data() + filled, text.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filled += static_cast<size_t>(got);
  }
  // A file that shrank after fstat gives only the bytes read.
  text.resize(filled);
  return text;
}

std::optional<Account> ReadAccount(const std::string& path, std::string& error) {
  const std::optional<std::string> text = ReadPrivateFile(path, error);
  if (!text) return std::nullopt;
  size_t at = 0;
  Account account;
  account.email = NextLine(*text, at);
  account.password = NextLine(*text, at);
  if (account.email.empty() || account.password.empty()) {
    error = path + " needs the e-mail address and the password on two lines";
    return std::nullopt;
  }
  return account;
}

// `at` must not lie past the end of the text. In "a\r\nb" the first call returns "a" and moves
// `at` from 0 to 3, the second returns "b" and moves it to 4; further calls return empty lines.
std::string NextLine(const std::string& text, size_t& at) {
  size_t end = text.find('\n', at);
  if (end == std::string::npos) end = text.size();
  std::string line = text.substr(at, end - at);
  at = end < text.size() ? end + 1 : end;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace demo_driver
