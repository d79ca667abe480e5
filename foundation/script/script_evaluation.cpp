/*
 * Runs one script request inside the current process and reports each stage as log lines. A
 * time-limited context is made first, then the source is checked for syntax, evaluated to define
 * its functions, and finally the requested function is called through a generated wrapper. The
 * stages share that context and must run in this order; the first failure ends the run with an
 * empty result. Text the engine throws is turned into UTF-8 for the log.
 */
#include "foundation/script/script_evaluation.h"

#include <cstdarg>
#include <optional>

#include "foundation/logging/log_level.h"
#include "foundation/script/js_handles.h"
#include "foundation/script/script_context.h"
#include "foundation/text/format_text.h"
#include "foundation/text/string_utils.h"

namespace {

// Adds one log line, formatted as printf does.
[[gnu::format(printf, 3, 4)]] void AddLine(std::vector<ScriptLogLine>* log, int level,
                                           const char* format, ...) {
  // A null log means the caller wants no lines, so the formatting is skipped too.
  if (log == nullptr) return;
  va_list arguments;
  va_start(arguments, format);
  log->push_back({level, FormatText(format, arguments)});
  va_end(arguments);
}

std::string WrapperName(const std::string& functionName) {
  // The name only labels the wrapper in the engine's stack traces; without a GUID (no kernel
  // randomness) the plain function name serves as well.
  std::string guid;
  if (StringUtils::utilCreateGUID(guid)) {
    // What remains can stand inside an identifier: with f in front, {0A1B-2C} would give f0A1B2C.
    for (const char* removed : {"{", "}", "-"}) ReplaceAllOccurrences(guid, removed, "");
  }
  return functionName + guid;
}

// Calls the script's function through a wrapper that turns anything it throws into false, so
// only a string it returns counts. `exception` is set when making or calling the wrapper threw
// (a stopped run included: the wrapper cannot catch that).
bool CallThroughWrapper(JSContextRef context, const std::string& functionName,
                        const std::vector<std::string>& arguments, std::string& returned,
                        std::optional<std::string>& exception, std::vector<ScriptLogLine>* log) {
  // Cleared first, so that a false return leaves `returned` empty and `exception` set only if the
  // engine threw during this call.
  returned.clear();
  exception.reset();

  // `parameterNames` owns the engine strings, while `parameterRefs` holds the bare pointers the C
  // call takes as an array. The owners must live until the wrapper has been made.
  std::vector<JSStringPtr> parameterNames;
  std::vector<JSStringRef> parameterRefs;
  // The engine's collector does not look for values in heap arrays, so the arguments need a holder
  // that protects them until the call.
  ProtectedValues argumentValues(context);
  std::vector<std::string> parameterTexts;
  for (size_t i = 0; i < arguments.size(); ++i) {
    parameterTexts.push_back("zovArg" + std::to_string(i));
    parameterNames.push_back(MakeJSString(parameterTexts.back()));
    parameterRefs.push_back(parameterNames.back().get());
    argumentValues.Add(JSValueMakeString(context, MakeJSString(arguments[i]).get()));
  }
  // For f and two arguments the body is: try { return f(zovArg0,zovArg1); } catch (e) { return
  // false;}. Only the function name comes from the request, which is why it must be a plain
  // identifier; argument texts never become source.
  const JSStringPtr body =
      MakeJSString("try { return " + functionName + "(" + JoinStrings(parameterTexts, ",") +
                   "); } catch (e) { return false;}");
  const JSStringPtr name = MakeJSString(WrapperName(functionName));

  JSValueRef thrown = nullptr;
  JSObjectRef wrapper =
      JSObjectMakeFunction(context, name.get(), static_cast<unsigned>(parameterRefs.size()),
                           parameterRefs.data(), body.get(), nullptr, 1, &thrown);
  // The body is parsed when the wrapper is made, so a reserved word as the name fails here, before
  // any call.
  if (thrown != nullptr) {
    exception = JSValueToUTF8(context, thrown);
    AddLine(log, tarvo::kLogLevelError,
            "Failed in JSObjectMakeFunction.Exception: %s while creating the wrapper function.",
            exception->c_str());
    return false;
  }

  // A null object makes the global object `this`, as in a plain function call.
  JSValueRef value = JSObjectCallAsFunction(context, wrapper, nullptr, argumentValues.size(),
                                            argumentValues.data(), &thrown);
  if (thrown != nullptr) {
    exception = JSValueToUTF8(context, thrown);
    AddLine(log, tarvo::kLogLevelError,
            "Failed in JSObjectCallAsFunction.Exception: %s while calling the wrapper function.",
            exception->c_str());
    return false;
  }
  if (value == nullptr) {
    AddLine(log, tarvo::kLogLevelError, "Return value of JScript is NULL.");
    return false;
  }
  // True for primitive strings only. A String object fails, and so does the false that the wrapper
  // returns after catching an exception.
  if (!JSValueIsString(context, value)) {
    AddLine(
        log, tarvo::kLogLevelError,
        "Return value of JScript is not a string or an exception occured in JSScript passed for "
        "execution.");
    return false;
  }
  returned = JSValueToUTF8(context, value);
  return true;
}

}  // namespace

bool EvaluateScriptFunction(const ScriptRequest& request, std::string& result,
                            std::vector<ScriptLogLine>* log) {
  const std::string& script = request.script;
  const std::string& functionName = request.functionName;
  result.clear();
  // Lives until the function returns, so jobs the script queued are cut off only after the answer
  // has been copied out.
  const ScriptContext scriptContext(std::chrono::milliseconds(request.timeLimitMs));
  JSContextRef context = scriptContext.get();
  if (context == nullptr) {
    AddLine(log, tarvo::kLogLevelError, "Failed in JSGlobalContextCreate.");
    return false;
  }
  const JSStringPtr source = MakeJSString(script);

  JSValueRef thrown = nullptr;
  // Parses without running, so a script with a syntax error is reported separately from one that
  // throws while being evaluated.
  if (!JSCheckScriptSyntax(context, source.get(), nullptr, 1, &thrown)) {
    AddLine(log, tarvo::kLogLevelError, "JS Error: Incorrect Syntax.");
    if (thrown != nullptr) {
      AddLine(log, tarvo::kLogLevelError, "JS Error: Incorrect Syntax Exception: %s ",
              JSValueToUTF8(context, thrown).c_str());
    }
    return false;
  }

  // The value of the evaluation is ignored; only the functions and globals it leaves in the
  // context matter. The time limit applies to top-level code here, and a stopped run also arrives
  // as `thrown`.
  JSEvaluateScript(context, source.get(), nullptr, nullptr, 1, &thrown);
  if (thrown != nullptr) {
    AddLine(log, tarvo::kLogLevelError, "JS Error: Exception: %s while evaluating the script: %s",
            JSValueToUTF8(context, thrown).c_str(), script.c_str());
    return false;
  }

  std::string returned;
  std::optional<std::string> exception;
  if (!CallThroughWrapper(context, functionName, request.arguments, returned, exception, log)) {
    AddLine(log, tarvo::kLogLevelError,
            "JS Error: Failed in function execution. Either the return value is non-string or "
            "function threw an exception.");
    // Set when the engine reported an exception, even one with empty text. A non-string result or
    // an error caught by the wrapper adds no line here.
    if (exception) {
      AddLine(log, tarvo::kLogLevelError, "JS Error: Exception: %s while executing function: %s",
              exception->c_str(), functionName.c_str());
    }
    return false;
  }
  AddLine(log, tarvo::kLogLevelDebug, "Executed JS Function successfully.");
  result = std::move(returned);
  return true;
}
