#include "platform/system/host_facts.h"

#include <atomic>

namespace platform {
namespace {

// The one piece of global state: the source a test installed, or none.
std::atomic<const HostFacts*> g_override{nullptr};

}  // namespace

const HostFacts& CurrentHostFacts() {
  const HostFacts* installed = g_override.load(std::memory_order_acquire);
  return installed != nullptr ? *installed : SystemHostFacts();
}

ScopedHostFactsOverride::ScopedHostFactsOverride(const HostFacts& facts)
    : previous_(g_override.exchange(&facts, std::memory_order_acq_rel)) {}

ScopedHostFactsOverride::~ScopedHostFactsOverride() {
  g_override.store(previous_, std::memory_order_release);
}

}  // namespace platform
