#include "foundation/script/script_context.h"

#include <jsc/jsc.h>

#include <algorithm>

// Exported by libjavascriptcoregtk-4.1 but declared only in the engine's private headers, which
// Debian does not install; these are the engine's own prototypes.
extern "C" {
using JSShouldTerminateCallback = bool (*)(JSContextRef context, void* data);
JS_EXPORT void JSContextGroupSetExecutionTimeLimit(JSContextGroupRef group, double limit,
                                                   JSShouldTerminateCallback callback, void* data);
JS_EXPORT void JSLock(JSContextRef context);
JS_EXPORT void JSUnlock(JSContextRef context);
}

namespace {

// By default the engine stops optimised code by signalling its thread, and that misses now and
// then: an endless loop then runs on past its limit. Polling traps make the compiled code check
// the limit itself. The engine's options are frozen once the process has made its first context
// (setting one later crashes), hence this runs before main.
[[maybe_unused]] const bool kPollingTrapsSet = jsc_options_set_boolean("usePollingTraps", TRUE);

// The engine refuses a limit of zero; this one still stops the next job almost at once.
constexpr double kCutOffSeconds = 1e-6;
constexpr std::chrono::milliseconds kShortestLimit{1};

// Asked once a run has used up its limit: always stop it.
bool StopScript(JSContextRef, void*) { return true; }

void SetTimeLimit(JSContextRef context, double seconds) {
  JSContextGroupSetExecutionTimeLimit(JSContextGetGroup(context), seconds, StopScript, nullptr);
}

// The engine's time limit does not reach WebAssembly code on this platform, and a compatibility
// script has no use for it.
bool RemoveWebAssembly(JSContextRef context) {
  const JSStringPtr name = MakeJSString("WebAssembly");
  JSValueRef exception = nullptr;
  const bool deleted =
      JSObjectDeleteProperty(context, JSContextGetGlobalObject(context), name.get(), &exception);
  return deleted && exception == nullptr;
}

}  // namespace

ScriptContext::ScriptContext(std::chrono::milliseconds timeLimit)
    : context_(JSGlobalContextCreate(nullptr)) {
  if (!context_) return;
  JSLock(context_.get());
  SetTimeLimit(context_.get(),
               std::chrono::duration<double>(std::max(timeLimit, kShortestLimit)).count());
  if (!RemoveWebAssembly(context_.get())) {
    JSUnlock(context_.get());
    context_.reset();
  }
}

ScriptContext::~ScriptContext() {
  if (!context_) return;
  SetTimeLimit(context_.get(), kCutOffSeconds);
  JSUnlock(context_.get());
}
