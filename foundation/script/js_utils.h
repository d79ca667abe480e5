#ifndef FOUNDATION_SCRIPT_JS_UTILS_H_
#define FOUNDATION_SCRIPT_JS_UTILS_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvo {
class Logger;
}

// Runs one function of a script that comes from the network. Each call runs in a process of its
// own, the script runner (the platform settings' tool "script-runner", else "zov-script-runner"
// beside the running program), with a fresh engine context holding only the language's
// standard objects, so nothing survives from one script to the next and a script cannot take
// this process's memory: the runner is killed once it holds more than `memoryLimit` bytes.
// Each run of the script's code (defining its functions, the call, turning a thrown value into
// text) is stopped once it has used `timeLimit` of CPU time; promise jobs the script queues
// never run. The runner's log lines are written here, through `logger`.
// Thread safety: no shared state; a call blocks its thread until it returns.
class JSUtils {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimeLimit{10'000};
  static constexpr uint64_t kDefaultMemoryLimit = 512u << 20;

  // Defines the script's functions, calls `functionName` with `arguments` as strings and sets
  // `result` to its return value. True only when the function returned a string; otherwise false
  // with `result` empty. `functionName` must be a plain identifier: it becomes part of the source
  // of the function that makes the call.
  static bool ExecuteScriptFunction(const std::string& script, const std::string& functionName,
                                    const std::vector<std::string>& arguments, std::string& result,
                                    tarvo::Logger* logger = nullptr,
                                    std::chrono::milliseconds timeLimit = kDefaultTimeLimit,
                                    uint64_t memoryLimit = kDefaultMemoryLimit);
};

#endif  // FOUNDATION_SCRIPT_JS_UTILS_H_
