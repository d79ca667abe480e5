/*
 * Ties GTK to one main thread and lets other threads hand it work. Posting appends to a
 * mutex-guarded queue and adds a main-loop source if none is pending; that source takes the whole
 * queue and runs it. Waiting calls build on posting, so they return only if the main loop is being
 * run.
 */
#include "platform/window/main_thread.h"

#include <gtk/gtk.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace platform {
namespace {

// The toolkit has one main thread per process, so its task queue is process-wide too.
struct MainThreadState {
  std::once_flag initOnce;
  bool initialised = false;
  std::thread::id mainThread;

  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  bool drainPending = false;
};

MainThreadState& State() {
  static MainThreadState state;
  return state;
}

gboolean DrainTasks(gpointer) {
  MainThreadState& state = State();
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    // Taking the tasks and clearing the flag under one lock means a later post schedules a new
    // drain. The tasks then run unlocked, so they may post more themselves without deadlock.
    batch.swap(state.tasks);
    state.drainPending = false;
  }
  for (auto& task : batch) task();
  return G_SOURCE_REMOVE;
}

}  // namespace

bool InitMainThread() {
  MainThreadState& state = State();
  std::call_once(state.initOnce, [&state] {
    state.initialised = gtk_init_check(nullptr, nullptr);
    if (state.initialised) state.mainThread = std::this_thread::get_id();
  });
  return state.initialised;
}

bool IsMainThread() {
  MainThreadState& state = State();
  return state.initialised && state.mainThread == std::this_thread::get_id();
}

void PostToMainThread(std::function<void()> task) {
  MainThreadState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.tasks.push_back(std::move(task));
  if (!state.drainPending) {
    state.drainPending = true;
    // Default priority puts the drain level with ordinary events instead of behind redraws, as the
    // usual idle priority would.
    g_idle_add_full(G_PRIORITY_DEFAULT, &DrainTasks, nullptr, nullptr);
  }
}

void RunOnMainThreadAndWait(const std::function<void()>& task) {
  if (IsMainThread()) {
    task();
    return;
  }
  struct Done {
    std::mutex mutex;
    std::condition_variable changed;
    bool ran = false;
  };
  // Shared with the task, because the waiter may wake and return while the main thread is still
  // releasing this mutex.
  auto done = std::make_shared<Done>();
  PostToMainThread([&task, done] {
    task();
    std::lock_guard<std::mutex> lock(done->mutex);
    done->ran = true;
    done->changed.notify_all();
  });
  std::unique_lock<std::mutex> lock(done->mutex);
  // The predicate covers a task that finished before the wait began, whose notification nobody
  // heard.
  done->changed.wait(lock, [&done] { return done->ran; });
}

bool RunMainLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  // A timer wakes the loop so that `done` is asked again even when no event comes.
  const guint tick = g_timeout_add(
      10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  // Asked before the first iteration, so a condition that already holds returns true even with a
  // zero bound.
  bool met = done();
  while (!met && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
    met = done();
  }
  g_source_remove(tick);
  return met;
}

}  // namespace platform
