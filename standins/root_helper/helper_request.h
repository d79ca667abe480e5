#ifndef STANDINS_ROOT_HELPER_HELPER_REQUEST_H_
#define STANDINS_ROOT_HELPER_HELPER_REQUEST_H_

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace root_helper {

// One source and the destination it is to be copied to.
using CopyEntry = std::pair<std::string, std::string>;

// The one action the helper performs: start a program as root.
struct CreateProcessRequest {
  std::string processPath;
  std::vector<std::string> arguments;
  bool waitForFinish = false;
  std::vector<CopyEntry> files;
  std::vector<CopyEntry> folders;
};

// Reads an action XML; none with `error` set when it is not a well-formed "createProcess".
std::optional<CreateProcessRequest> ParseRequest(const std::string& xml, std::string& error);

// The reply texts: result "Success" with retCode, or "Fail" with errCode.
std::string SuccessReply(const std::string& retCode);
std::string FailureReply(const std::string& errCode);

}  // namespace root_helper

#endif  // STANDINS_ROOT_HELPER_HELPER_REQUEST_H_
