#ifndef FOUNDATION_SCRIPT_SCRIPT_CONTEXT_H_
#define FOUNDATION_SCRIPT_SCRIPT_CONTEXT_H_

#include <chrono>

#include "foundation/script/js_handles.h"

// A fresh engine context for a script from the network: no host objects, and every entry into
// its code is stopped once it has used `timeLimit` of CPU time.
//
// The engine runs queued promise jobs whenever its lock is released, each job with a fresh time
// budget, so an endless chain of tiny jobs would never be stopped. The context therefore holds
// the lock for its whole life (no job runs between our steps) and, just before letting go,
// shrinks the limit so that whatever is still queued is stopped at once.
// Thread affinity: create, use and destroy on one thread.
class ScriptContext {
 public:
  explicit ScriptContext(std::chrono::milliseconds timeLimit);
  ~ScriptContext();
  ScriptContext(const ScriptContext&) = delete;
  ScriptContext& operator=(const ScriptContext&) = delete;

  // Null when the engine could not make the context.
  JSGlobalContextRef get() const { return context_.get(); }

 private:
  JSGlobalContextPtr context_;
};

#endif  // FOUNDATION_SCRIPT_SCRIPT_CONTEXT_H_
