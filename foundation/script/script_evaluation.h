#ifndef FOUNDATION_SCRIPT_SCRIPT_EVALUATION_H_
#define FOUNDATION_SCRIPT_SCRIPT_EVALUATION_H_

#include <string>
#include <vector>

#include "foundation/script/script_wire.h"

// Runs the request's function in this process, in a fresh engine context: defines the script's
// functions, calls the function through a wrapper that turns what it throws into false, and
// sets `result` to the string it returned. True only for a returned string. The log lines
// (when `log` is given) are those the installer writes for the call; the function name must
// already be a plain identifier. Only the script runner process calls this: a script's memory
// is bounded by running it there.
bool EvaluateScriptFunction(const ScriptRequest& request, std::string& result,
                            std::vector<ScriptLogLine>* log);

#endif  // FOUNDATION_SCRIPT_SCRIPT_EVALUATION_H_
