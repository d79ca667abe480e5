#ifndef TOOLS_HDIUTIL_HDIUTIL_COMMAND_H_
#define TOOLS_HDIUTIL_HDIUTIL_COMMAND_H_

#include <ostream>
#include <string>
#include <vector>

// The command line of zov-hdiutil, our stand-in for the platform's disk-image tool:
//   zov-hdiutil attach IMAGE [-mountpoint FOLDER] [-quiet] [-readonly] [-nobrowse]
//                            [-noverify] [-noautoopen] [-noautofsck]
//   zov-hdiutil detach MOUNTPOINT [-quiet] [-force]
//   zov-hdiutil info -plist
//   zov-hdiutil create -srcfolder FOLDER [-product-details FILE] [-ov] IMAGE
// State and default mount folders lie below the system root of the platform settings.
namespace hdiutil {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;

// Runs one command (`arguments` without the program name); what the platform tool prints on
// success goes to `out`, failures to `err`. Returns the exit status.
int RunHdiutilCommand(const std::vector<std::string>& arguments, const std::string& systemRoot,
                      std::ostream& out, std::ostream& err);

}  // namespace hdiutil

#endif  // TOOLS_HDIUTIL_HDIUTIL_COMMAND_H_
