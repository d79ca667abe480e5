#ifndef TOOLS_CODESIGN_CODESIGN_OPTIONS_H_
#define TOOLS_CODESIGN_CODESIGN_OPTIONS_H_

#include <optional>
#include <string>
#include <vector>

namespace codesign {

enum class CodesignAction { kVerify, kDisplay, kSign };

struct CodesignOptions {
  CodesignAction action = CodesignAction::kVerify;
  int verbosity = 0;
  // "anchor trusted" was asked for with -R; the only requirement the tool knows.
  bool anchorTrustedRequirement = false;
  std::optional<std::string> trustAnchorFolder;
  std::string certificate;
  std::string key;
  std::string chain;
  std::vector<std::string> paths;
};

// Reads the arguments as the platform tool does: "-v" asks for verification, and counts as
// verbosity once another action or "--verify" is given; "-R" takes "=" and the requirement
// text, joined ("-R=anchor trusted") or as the next argument; "--" ends the options.
// False with `error` for anything the tool does not take.
bool ParseCodesignOptions(const std::vector<std::string>& arguments, CodesignOptions& options,
                          std::string& error);

}  // namespace codesign

#endif  // TOOLS_CODESIGN_CODESIGN_OPTIONS_H_
