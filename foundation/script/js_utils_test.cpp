/*
 * Calls JSUtils::ExecuteScriptFunction with small scripts and compares its return value, the
 * result string and the log messages with what is expected. The fixture registers a recording log
 * target and points the process-wide platform settings at the runner to use, so a call goes
 * through a real child process. Tests that log several times note the record count before a call
 * and compare only what was added after it. The tests of endless scripts also compare the
 * processor time of finished child processes before and after the call.
 */
#include "foundation/script/js_utils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <string>
#include <vector>

#include "foundation/logging/logger.h"
#include "platform/settings/platform_settings.h"
#include "tests/support/recording_log_target.h"

namespace {

using testing::ElementsAreArray;
using testing::Matcher;
using testing::StartsWith;
using testing_support::RecordingLogTarget;

// The upper bound checked later is half the default limit, 5 seconds, so a run stopped at 100 ms
// has room for process start and engine setup, while a run left to the default 10 seconds would
// fail the check.
constexpr std::chrono::milliseconds kTestTimeLimit{100};
// Well above what the runner needs for small scripts, sanitizers included.
constexpr uint64_t kTestMemoryLimit = 256u << 20;

// The runner's limit counts its processor time, which a loaded machine stretches far in wall time;
// the processor time the finished runners used shows which limit stopped them.
std::chrono::microseconds RunnersProcessorTime() {
  // RUSAGE_CHILDREN counts only children that have ended and been waited for, so a runner shows up
  // here once the call has reaped it. The figure adds up over the whole test process; callers must
  // subtract a value taken before the call.
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const auto time = [](const timeval& value) {
    return std::chrono::seconds(value.tv_sec) + std::chrono::microseconds(value.tv_usec);
  };
  // User and system time are added, as the engine spends both: 0.09 s running a loop and 0.02 s
  // mapping memory count as 0.11 s.
  return time(usage.ru_utime) + time(usage.ru_stime);
}

// Compared in full with the line the script evaluation logs, so the odd spelling has to stay the
// same in both places.
const char* const kNotAString =
    "Return value of JScript is not a string or an exception occured in JSScript passed for "
    "execution.";
// Follows a more specific line whenever the wrapper call fails, which is why the tables list it
// second.
const char* const kFunctionFailed =
    "JS Error: Failed in function execution. Either the return value is non-string or function "
    "threw an exception.";
const char* const kSucceeded = "Executed JS Function successfully.";

class JSUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes the test body be skipped, so no test runs with its log lines
    // going unrecorded.
    ASSERT_TRUE(tarvo::LogTargetRegistry::GetInstance().AddLogTarget(&target_));
    platform::PlatformSettings settings;
    settings.toolPaths["script-runner"] = ZOV_SCRIPT_RUNNER;
    platform::SetPlatformSettingsForTesting(settings);
  }
  void TearDown() override {
    // The settings and the target registry outlive the fixture. Both are put back here, before
    // `target_` is destroyed, because the registry was given that member's address.
    platform::ResetPlatformSettingsForTesting();
    tarvo::LogTargetRegistry::GetInstance().RemoveLogTarget(&target_);
  }

  // The messages logged since the `from`-th record.
  std::vector<std::string> Messages(size_t from) const {
    std::vector<std::string> messages;
    const auto records = target_.Records();
    for (size_t i = from; i < records.size(); ++i) messages.push_back(records[i].message);
    return messages;
  }
  // Take this before a call and pass it to Messages afterwards: with 3 records before and 2 added,
  // Messages(3) returns records 3 and 4.
  size_t Logged() const { return target_.Records().size(); }

  RecordingLogTarget target_{"JSUtilsTest"};
  tarvo::Logger logger_{"JSUtilsTest"};
};

// Plain strings in `expectedLog` become exact matchers; StartsWith is for lines that end in the
// engine's own wording. The number of lines and their order must match too.
struct ScriptCase {
  const char* name;
  std::string script;
  std::string function;
  std::vector<std::string> arguments;
  bool expected;
  std::string expectedResult;
  std::vector<Matcher<std::string>> expectedLog;
};

TEST_F(JSUtilsTest, ResultsAndLogLines) {
  const std::string arg0 = R"({"os":"Linux \"12\"","path":"C:\\Temp\\x"})";
  const std::string arg1 = "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 '\n\t<\\u0041>";
  const std::string topLevelThrow = "throw new Error('boom'); function f() { return 'x'; }";
  // An undefined function and a throwing one log the same lines as a non-string result, because
  // the wrapper catches the error and returns false. The name "return" passes as an identifier but
  // makes the wrapper's source invalid, hence three lines. The NUL case gives its length, 7 (a,
  // NUL, b, three bytes of U+FFFD, c), since a plain literal would end at the NUL. Split literals
  // keep a hex escape from swallowing the next letter.
  const ScriptCase cases[] = {
      {"returns JSON text",
       "function checkCompatibility(a, b) { return JSON.stringify({ok: true, n: [1, 2]}); }",
       "checkCompatibility", {"{}", "{}"}, true, R"({"ok":true,"n":[1,2]})", {kSucceeded}},
      {"returns a number", "function f() { return 42; }", "f", {}, false, "",
       {kNotAString, kFunctionFailed}},
      {"returns a String object", "function f() { return new String('x'); }", "f", {}, false, "",
       {kNotAString, kFunctionFailed}},
      {"function throws", "function f() { throw new Error('inside'); }", "f", {}, false, "",
       {kNotAString, kFunctionFailed}},
      {"syntax error", "function f() { return 'x'; ", "f", {}, false, "",
       {"JS Error: Incorrect Syntax.",
        StartsWith("JS Error: Incorrect Syntax Exception: SyntaxError")}},
      {"top level throws", topLevelThrow, "f", {}, false, "",
       {"JS Error: Exception: Error: boom while evaluating the script: " + topLevelThrow}},
      {"function not defined", "function g() { return 'x'; }", "f", {}, false, "",
       {kNotAString, kFunctionFailed}},
      {"reserved word as name", "function f() { return 'x'; }", "return", {}, false, "",
       {StartsWith("Failed in JSObjectMakeFunction.Exception: SyntaxError"), kFunctionFailed,
        StartsWith("JS Error: Exception: SyntaxError")}},
      {"no arguments", "function f() { return 'count ' + arguments.length; }", "f", {}, true,
       "count 0", {kSucceeded}},
      {"two arguments arrive unchanged",
       "function f(a, b) { return arguments.length + '|' + a + '|' + b; }", "f", {arg0, arg1},
       true, "2|" + arg0 + "|" + arg1, {kSucceeded}},
      {"bad UTF-8 in an argument becomes U+FFFD", "function f(a) { return a; }", "f",
       {"ok \xFF" "end"}, true, "ok \xEF\xBF\xBD" "end", {kSucceeded}},
      {"NUL and lone surrogate in the result", R"(function f() { return 'a\u0000b\uD800c'; })",
       "f", {}, true, std::string("a\0b\xEF\xBF\xBD" "c", 7), {kSucceeded}},
      {"identifier with $ _ and digits", "function $_f9() { return 'y'; }", "$_f9", {}, true, "y",
       {kSucceeded}},
      {"no WebAssembly in the bare context", "function f() { return typeof WebAssembly; }", "f",
       {}, true, "undefined", {kSucceeded}},
  };
  for (const ScriptCase& test : cases) {
    SCOPED_TRACE(test.name);
    const size_t logged = Logged();
    // Starting from a non-empty string shows that a failing call clears `result` instead of
    // leaving it alone.
    std::string result = "stale";
    EXPECT_EQ(JSUtils::ExecuteScriptFunction(test.script, test.function, test.arguments, result,
                                             &logger_),
              test.expected);
    EXPECT_EQ(result, test.expectedResult);
    EXPECT_THAT(Messages(logged), ElementsAreArray(test.expectedLog));
  }
}

TEST_F(JSUtilsTest, LogLinesCarryLevelAndSubTag) {
  std::string result;
  ASSERT_TRUE(JSUtils::ExecuteScriptFunction("function f() { return 'x'; }", "f", {}, result,
                                             &logger_));
  ASSERT_FALSE(JSUtils::ExecuteScriptFunction("function f() { return 1; }", "f", {}, result,
                                              &logger_));
  const auto records = target_.Records();
  // One debug line for the success and two error lines for the number. This has to be fatal, as
  // the records are indexed next.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].level, tarvo::kLogLevelDebug);
  EXPECT_EQ(records[1].level, tarvo::kLogLevelError);
  EXPECT_EQ(records[2].level, tarvo::kLogLevelError);
  for (const auto& record : records) {
    EXPECT_EQ(record.tag, "");
    EXPECT_EQ(record.subTag, "JSUtils");
  }
}

TEST_F(JSUtilsTest, WithoutLoggerNothingIsWritten) {
  std::string result;
  // With a logger this syntax error would write error lines, and the next call a success line, so
  // both outcomes are covered.
  EXPECT_FALSE(JSUtils::ExecuteScriptFunction("function f( {", "f", {}, result));
  EXPECT_TRUE(JSUtils::ExecuteScriptFunction("function f() { return 'x'; }", "f", {}, result));
  EXPECT_TRUE(target_.Records().empty());
}

// The name goes into the wrapper's source: anything but one identifier is refused before the
// script runs.
TEST_F(JSUtilsTest, RefusesFunctionNamesThatAreNotPlainIdentifiers) {
  const std::string script = "function f() { return 'x'; }";
  // The rule is narrower than the language's: the accented name is a valid JavaScript identifier,
  // yet it is refused. The name ending in a newline checks that the whole string is matched, not
  // just its visible part.
  for (const std::string name :
       {"", "9f", "f()", "f); throw 1; (", "a.b", "f g", "f\n", "\xC3\xA9t\xC3\xA9"}) {
    SCOPED_TRACE(name);
    const size_t logged = Logged();
    std::string result = "stale";
    EXPECT_FALSE(JSUtils::ExecuteScriptFunction(script, name, {}, result, &logger_));
    EXPECT_EQ(result, "");
    EXPECT_THAT(Messages(logged), ElementsAreArray({"JS Error: Invalid function name: " + name}));
  }
}

TEST_F(JSUtilsTest, CallsDoNotShareGlobals) {
  std::string result;
  ASSERT_TRUE(JSUtils::ExecuteScriptFunction(
      "var leaked = 'one'; Object.prototype.polluted = 1; function f() { return leaked; }", "f",
      {}, result));
  EXPECT_EQ(result, "one");
  // `typeof` gives "undefined" for an undeclared name instead of throwing, so the function still
  // returns a string. Had the first script's globals survived, the text would read "string
  // number".
  ASSERT_TRUE(JSUtils::ExecuteScriptFunction(
      "function f() { return typeof leaked + ' ' + typeof ({}).polluted; }", "f", {}, result));
  EXPECT_EQ(result, "undefined undefined");
}

struct RunawayCase {
  const char* name;
  std::string script;
  std::vector<Matcher<std::string>> expectedLog;
};

// Each script would never return without the time limit; the injected one keeps them short.
TEST_F(JSUtilsTest, TimeLimitStopsEndlessScripts) {
  const std::string topLevelLoop = "while (true) {} function f() { return 'x'; }";
  // The throw itself ends at once; turning the object into text is a separate run that loops in
  // toString. When that run is stopped the text is empty, hence the two spaces in the expected
  // line.
  const std::string endlessThrow =
      "throw { toString() { for (;;) {} } }; function f() { return 'x'; }";
  // Stopping a run is not an ordinary exception: neither the script's own catch nor the wrapper's
  // sees it. The first case therefore logs the engine's message instead of returning 'caught'.
  const RunawayCase cases[] = {
      {"endless loop in the function, inside its own try",
       "function f() { try { for (;;) {} } catch (e) { return 'caught'; } }",
       {"Failed in JSObjectCallAsFunction.Exception: JavaScript execution terminated. while "
        "calling the wrapper function.",
        kFunctionFailed,
        "JS Error: Exception: JavaScript execution terminated. while executing function: f"}},
      {"endless loop at top level", topLevelLoop,
       {"JS Error: Exception: JavaScript execution terminated. while evaluating the script: " +
        topLevelLoop}},
      {"thrown value whose text never ends", endlessThrow,
       {"JS Error: Exception:  while evaluating the script: " + endlessThrow}},
  };
  for (const RunawayCase& test : cases) {
    SCOPED_TRACE(test.name);
    const size_t logged = Logged();
    std::string result = "stale";
    const auto before = RunnersProcessorTime();
    EXPECT_FALSE(JSUtils::ExecuteScriptFunction(test.script, "f", {}, result, &logger_,
                                                kTestTimeLimit));
    // Far below the default limit: the injected one was applied.
    EXPECT_LT(RunnersProcessorTime() - before, JSUtils::kDefaultTimeLimit / 2);
    EXPECT_EQ(result, "");
    EXPECT_THAT(Messages(logged), ElementsAreArray(test.expectedLog));
  }
}

// Every promise job gets a fresh time budget, so an endless chain of small jobs is never stopped
// by the limit itself; the jobs still queued when the call ends are cut off at once, whatever
// the limit.
TEST_F(JSUtilsTest, EndlessPromiseJobsDoNotHoldTheCall) {
  // Both scripts queue their first job while being defined, before `f` is called. The answer must
  // still arrive, and under the default limit, so the quick end cannot come from a short limit.
  const std::string scripts[] = {
      "function again() { Promise.resolve().then(again); } again();"
      "function f() { return 'answered'; }",
      "async function spin() { for (;;) await null; } spin(); function f() { return 'answered'; }",
  };
  for (const std::string& script : scripts) {
    SCOPED_TRACE(script);
    std::string result;
    const auto before = RunnersProcessorTime();
    EXPECT_TRUE(JSUtils::ExecuteScriptFunction(script, "f", {}, result));
    EXPECT_LT(RunnersProcessorTime() - before, JSUtils::kDefaultTimeLimit / 2);
    EXPECT_EQ(result, "answered");
  }
}

// The script runs in a process of its own that is killed once it holds too much memory, so a
// script that allocates without end cannot take the installer's.
TEST_F(JSUtilsTest, MemoryLimitStopsGreedyScripts) {
  // Filling matters, since memory counts once it is touched. Each array of 100000 doubles takes
  // about 800 kB, so some 336 of them reach the 256 MiB limit. The buffer in the second script is
  // 1.5 GiB, six times the limit, and is filled within a single call.
  const std::string greedy[] = {
      "function f() { var a = []; for (;;) a.push(new Array(100000).fill(1.5)); }",
      // One native call that touches a large buffer at once.
      "function f() { new Uint8Array(1536 * 1024 * 1024).fill(1); return 'x'; }",
  };
  for (const std::string& script : greedy) {
    SCOPED_TRACE(script);
    const size_t logged = Logged();
    std::string result = "stale";
    // The time limit is raised to 60 seconds so that the memory limit is the one that stops the
    // script; the single expected line names it.
    EXPECT_FALSE(JSUtils::ExecuteScriptFunction(script, "f", {}, result, &logger_,
                                                std::chrono::seconds(60), kTestMemoryLimit));
    EXPECT_EQ("", result);
    EXPECT_THAT(Messages(logged),
                ElementsAreArray({"JS Error: Script stopped after using more than " +
                                  std::to_string(kTestMemoryLimit) + " bytes of memory."}));
  }
  // A modest script is well within the same limit.
  std::string result;
  EXPECT_TRUE(JSUtils::ExecuteScriptFunction(
      "function f() { return new Array(1000).fill('y').join(''); }", "f", {}, result, &logger_,
      std::chrono::seconds(60), kTestMemoryLimit));
  EXPECT_EQ(std::string(1000, 'y'), result);
}

TEST_F(JSUtilsTest, MissingRunnerIsAnError) {
  // Replaces the settings made in SetUp; TearDown resets them for the next test.
  platform::PlatformSettings settings;
  settings.toolPaths["script-runner"] = "/nonexistent/zov-script-runner";
  platform::SetPlatformSettingsForTesting(settings);
  std::string result = "stale";
  EXPECT_FALSE(JSUtils::ExecuteScriptFunction("function f() { return 'x'; }", "f", {}, result,
                                              &logger_));
  EXPECT_EQ("", result);
  // This is the only call in the test, so the log is read from its first record.
  EXPECT_THAT(Messages(0), ElementsAreArray({"JS Error: Could not start the script runner "
                                             "/nonexistent/zov-script-runner"}));
}

}  // namespace
