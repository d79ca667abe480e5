#ifndef FOUNDATION_FILES_DISK_IMAGE_TOOL_H_
#define FOUNDATION_FILES_DISK_IMAGE_TOOL_H_

#include <string>
#include <vector>

// The disk-image tool named "hdiutil" in the platform settings; empty when none is set.
std::string DiskImageToolPath();

// Runs the disk-image tool with `arguments` (an argument vector, never a shell) and an empty
// standard input, collects what it writes to its standard output, and with `joinErrors` its
// standard error too, and waits for it to end. `exitStatus` is its exit code, or the number of
// the signal that ended it. False when it could not be started or wrote more than 16 MiB.
bool RunDiskImageTool(const std::vector<std::string>& arguments, bool joinErrors,
                      std::string& output, int& exitStatus);

#endif  // FOUNDATION_FILES_DISK_IMAGE_TOOL_H_
