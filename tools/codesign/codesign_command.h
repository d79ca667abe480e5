#ifndef TOOLS_CODESIGN_CODESIGN_COMMAND_H_
#define TOOLS_CODESIGN_CODESIGN_COMMAND_H_

#include <ostream>
#include <string>
#include <vector>

// The command line of zov-codesign, our stand-in for the platform's code-signing tool:
//   zov-codesign [--verify | -v] [-v...] [--verbose[=N]] [-R=anchor trusted]
//                [--trust-anchors=FOLDER] [--] PATH...
//   zov-codesign -d [-v...] [--trust-anchors=FOLDER] [--] PATH...
//   zov-codesign sign --cert LEAF.pem --key LEAF.key [--chain CHAIN.pem] [--] PATH...
// Verdicts and descriptions use the platform tool's texts. The trust anchors come from
// --trust-anchors, else from the platform settings.
namespace codesign {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Runs one command (`arguments` without the program name) and writes every line it reports
// to `out`, as the platform tool writes them to its standard error. Returns the exit status.
int RunCodesignCommand(const std::vector<std::string>& arguments, std::ostream& out);

}  // namespace codesign

#endif  // TOOLS_CODESIGN_CODESIGN_COMMAND_H_
