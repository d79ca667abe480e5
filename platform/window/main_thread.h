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
// thread, or when there is no main thread (the toolkit never started, so nothing else could run
// it); else queued behind every task posted before it. A thread the main thread waits for may
// call it only once EndMainThreadTasks can release it (see there).
void RunOnMainThreadAndWait(const std::function<void()>& task);

// The application is ending: tasks still queued are dropped, every thread waiting in
// RunOnMainThreadAndWait returns without its task having run, and from now on tasks posted from
// other threads are dropped at once. Called on the main thread before it waits for the threads
// that may be waiting for it, so that none of them can hold it up.
void EndMainThreadTasks();

// Runs the main loop until QuitMainLoop is called. Main thread only.
void RunMainLoop();
// Ends the innermost RunMainLoop once the current event is handled. Main thread only.
void QuitMainLoop();

// Runs the main loop on the main thread until `done` answers true (asked after every event and
// at least every 10 ms) or `bound` has passed; true when `done` was met. For callers that wait
// for an event of the loop itself (tests, start-up).
bool RunMainLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds bound);

}  // namespace platform

#endif  // PLATFORM_WINDOW_MAIN_THREAD_H_
