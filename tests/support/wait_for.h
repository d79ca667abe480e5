#ifndef TESTS_SUPPORT_WAIT_FOR_H_
#define TESTS_SUPPORT_WAIT_FOR_H_

#include <chrono>
#include <thread>

namespace testing_support {

// Looks at `condition` every few milliseconds until it holds: true then, false once `limit` has
// passed. The limit only ends a test that would otherwise hang; it sets no pace, so it is far
// beyond what a busy machine needs.
template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace testing_support

#endif  // TESTS_SUPPORT_WAIT_FOR_H_
