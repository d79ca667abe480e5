#include "platform/window/main_thread.h"

#include <gtk/gtk.h>

#include <atomic>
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
  std::atomic<bool> initialised{false};  // publishes mainThread
  std::thread::id mainThread;

  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  bool drainPending = false;
  bool ended = false;                    // EndMainThreadTasks ran
  std::condition_variable taskFinished;  // a waited-for task ran, or the tasks ended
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
    batch.swap(state.tasks);
    state.drainPending = false;
  }
  for (auto& task : batch) {
    // A task may end the tasks: those behind it belong to threads that have stopped waiting.
    {
      std::lock_guard<std::mutex> lock(state.mutex);
      if (state.ended) break;
    }
    task();
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

bool InitMainThread() {
  MainThreadState& state = State();
  std::call_once(state.initOnce, [&state] {
    if (!gtk_init_check(nullptr, nullptr)) return;
    state.mainThread = std::this_thread::get_id();
    state.initialised.store(true, std::memory_order_release);
  });
  return state.initialised.load(std::memory_order_acquire);
}

bool IsMainThread() {
  MainThreadState& state = State();
  return state.initialised.load(std::memory_order_acquire) &&
         state.mainThread == std::this_thread::get_id();
}

void PostToMainThread(std::function<void()> task) {
  MainThreadState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.ended) return;
  state.tasks.push_back(std::move(task));
  if (!state.drainPending) {
    state.drainPending = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &DrainTasks, nullptr, nullptr);
  }
}

void RunOnMainThreadAndWait(const std::function<void()>& task) {
  MainThreadState& state = State();
  if (IsMainThread() || !state.initialised.load(std::memory_order_acquire)) {
    task();
    return;
  }
  // Guarded by the state's mutex; shared, since a dropped task is destroyed after we return.
  auto ran = std::make_shared<bool>(false);
  PostToMainThread([&task, ran, &state] {
    task();
    std::lock_guard<std::mutex> lock(state.mutex);
    *ran = true;
    state.taskFinished.notify_all();
  });
  std::unique_lock<std::mutex> lock(state.mutex);
  state.taskFinished.wait(lock, [&] { return *ran || state.ended; });
}

void EndMainThreadTasks() {
  MainThreadState& state = State();
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.ended = true;
    dropped.swap(state.tasks);
    state.taskFinished.notify_all();
  }
}

void RunMainLoop() { gtk_main(); }

void QuitMainLoop() { gtk_main_quit(); }

bool RunMainLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  // A timer wakes the loop so that `done` is asked again even when no event comes.
  const guint tick = g_timeout_add(
      10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool met = done();
  while (!met && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
    met = done();
  }
  g_source_remove(tick);
  return met;
}

}  // namespace platform
