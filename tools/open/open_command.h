#ifndef TOOLS_OPEN_OPEN_COMMAND_H_
#define TOOLS_OPEN_OPEN_COMMAND_H_

#include <ostream>
#include <string>
#include <vector>

namespace open_tool {

// zov-open, the stand-in of the system's "open" tool for the two ways the installer uses it:
//   -a <browser application name> [--] <address>   opens an absolute http or https address in
//                                                  that browser (see installed_browsers.h)
//   -a <absolute program path> [--] [argument...]  starts that program with the arguments
// The program is started detached (its own session, never our child) with an argument vector,
// and the tool exits 0 as soon as it has started, without waiting for it. Any failure (usage,
// an unknown or missing application, a refused address, a program that cannot be started) is
// reported on `errors` with exit status 1. A root process starts only programs nobody but root
// can change.
int RunOpenCommand(const std::vector<std::string>& arguments, std::ostream& errors);

}  // namespace open_tool

#endif  // TOOLS_OPEN_OPEN_COMMAND_H_
