/*
 * Starts a program detached, chosen by absolute path or by a browser's application name. The
 * arguments are parsed first, then the program is settled under the rules of its kind, and both
 * kinds meet in one StartDetached call. Each failure writes a message and returns 1.
 */
#include "tools/open/open_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/desktop/detached_start.h"
#include "platform/desktop/installed_browsers.h"
#include "platform/files/root_control.h"

namespace open_tool {
namespace {

constexpr int kFailure = 1;

struct OpenRequest {
  std::string application;
  std::vector<std::string> arguments;
};

bool ParseArguments(const std::vector<std::string>& arguments, OpenRequest& request) {
  // The size test comes first because the other two read elements 0 and 1.
  if (arguments.size() < 2 || arguments[0] != "-a" || arguments[1].empty()) return false;
  request.application = arguments[1];
  auto rest = arguments.begin() + 2;
  // Only one separator is dropped: "-a", "/x", "--", "--", "b" passes "--" and "b" to the program.
  if (rest != arguments.end() && *rest == "--") ++rest;
  request.arguments.assign(rest, arguments.end());
  return true;
}

// The program of an application given by its path; false, with the reason, when it may not run.
bool ProgramAtPath(const std::string& path, std::string& reason) {
  struct stat status {};
  // stat follows links, so a link to a program is accepted. One execute bit, whether for owner,
  // group or others, is enough.
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
      (status.st_mode & 0111) == 0) {
    reason = "not an executable file";
    return false;
  }
  // The ownership check applies to root alone; for other users the short circuit returns true at
  // once.
  return geteuid() != 0 || platform::IsControlledByRootOnly(path, reason);
}

}  // namespace

int RunOpenCommand(const std::vector<std::string>& arguments, std::ostream& errors) {
  OpenRequest request;
  if (!ParseArguments(arguments, request)) {
    errors << "Usage: zov-open -a <application> [--] <address or argument>...\n";
    return kFailure;
  }
  std::string program;
  // Only a leading slash makes it a path; "bin/tool" is looked up as an application name.
  if (request.application.starts_with('/')) {
    std::string reason;
    if (!ProgramAtPath(request.application, reason)) {
      errors << "zov-open: cannot start " << request.application << ": " << reason << "\n";
      return kFailure;
    }
    program = request.application;
  } else {
    if (!platform::FindBrowserForApplicationName(request.application, program)) {
      errors << "Unable to find application named '" << request.application << "'\n";
      return kFailure;
    }
    // A browser is given one web address and nothing it could take for an option or a file.
    if (request.arguments.size() != 1 || !platform::IsWebAddress(request.arguments[0])) {
      errors << "zov-open: a browser opens exactly one absolute http or https address\n";
      return kFailure;
    }
  }
  if (!platform::StartDetached(program, request.arguments)) {
    errors << "zov-open: cannot start " << program << "\n";
    return kFailure;
  }
  return 0;
}

}  // namespace open_tool
