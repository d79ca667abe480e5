#include "foundation/logging/log_thread_id.h"

#include <pthread.h>
#include <unistd.h>

namespace tarvo {
namespace {

struct CachedThreadId {
  uint32_t id = 0;
  std::string text;
};

thread_local CachedThreadId cached;

// A forked child runs on a new thread that inherits the forking thread's cache.
void ForgetInChild() { cached.id = 0; }

const CachedThreadId& Cached() {
  if (cached.id == 0) {
    static const int registered = pthread_atfork(nullptr, nullptr, ForgetInChild);
    (void)registered;
    cached.id = static_cast<uint32_t>(gettid());
    cached.text = std::to_string(cached.id);
  }
  return cached;
}

}  // namespace

uint32_t CurrentThreadId() { return Cached().id; }

const std::string& CurrentThreadIdText() { return Cached().text; }

}  // namespace tarvo
