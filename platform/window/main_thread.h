#ifndef PLATFORM_WINDOW_MAIN_THREAD_H_
#define PLATFORM_WINDOW_MAIN_THREAD_H_

#include <chrono>
#include <functional>

namespace platform {

// The toolkit's main thread: the one thread that initialised the toolkit and runs its main loop.
// Every window and web-view call happens there; other threads reach it through one FIFO of
// tasks, drained by a single pending main-loop source (never one source per task), so tasks run
// in the order they were posted, across threads as well.

// Initialises the toolkit on the calling thread, which becomes the main thread. False when no
// display can be opened. Later calls only answer whether the first one succeeded.
bool InitMainThread();

// True on the main thread (false before InitMainThread).
bool IsMainThread();

// Queues `task` to run on the main thread and returns at once. Any thread.
void PostToMainThread(std::function<void()> task);

// Runs `task` on the main thread and returns when it has run: inline when called on the main
// thread, else queued behind every task posted before it. Must not be called from a thread the
// main thread itself waits for.
void RunOnMainThreadAndWait(const std::function<void()>& task);

// Runs the main loop on the main thread until `done` answers true (asked after every event and
// at least every 10 ms) or `bound` has passed; true when `done` was met. For callers that wait
// for an event of the loop itself (tests, start-up).
bool RunMainLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds bound);

}  // namespace platform

#endif  // PLATFORM_WINDOW_MAIN_THREAD_H_
