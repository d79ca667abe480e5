#ifndef FOUNDATION_SECURITY_TOOL_OUTPUT_H_
#define FOUNDATION_SECURITY_TOOL_OUTPUT_H_

#include <string>
#include <vector>

// Runs `executablePath` with exactly `arguments` (never through a shell), its standard output
// and standard error joined into one pipe and its standard input empty, and blocks until it
// ends. `output` receives what it wrote (at most kMaxToolOutput bytes; the rest is read and
// dropped so the tool never blocks), `exitStatus` its exit code, or 128 plus the signal that
// ended it. False, with nothing run, when the program cannot be started.
// Thread safety: no state; any thread.
inline constexpr size_t kMaxToolOutput = 4 << 20;

bool RunToolForOutput(const std::string& executablePath, const std::vector<std::string>& arguments,
                      std::string& output, int& exitStatus);

#endif  // FOUNDATION_SECURITY_TOOL_OUTPUT_H_
