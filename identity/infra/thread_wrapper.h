#ifndef IDENTITY_INFRA_THREAD_WRAPPER_H_
#define IDENTITY_INFRA_THREAD_WRAPPER_H_

#include <exception>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "identity/infra/platform_facts.h"

namespace zelvo::kor::internal::threading {

// The result of a task running on a thread of its own. Releasing it waits until the task has
// ended, so nothing the task uses can go away under it; released on the task's own thread (an
// owner destroyed from inside its completion) it lets the thread finish by itself instead of
// waiting for itself.
// Thread affinity: one owner at a time; the task runs on its own thread.
template <typename R>
class TaskFuture {
 public:
  TaskFuture() = default;
  TaskFuture(std::thread thread, std::future<R> future)
      : thread_(std::move(thread)), future_(std::move(future)) {}
  ~TaskFuture() { Release(); }
  TaskFuture(TaskFuture&& other) noexcept = default;
  TaskFuture& operator=(TaskFuture&& other) noexcept {
    if (this != &other) {
      Release();
      thread_ = std::move(other.thread_);
      future_ = std::move(other.future_);
    }
    return *this;
  }

  bool valid() const { return future_.valid(); }
  void wait() const { future_.wait(); }
  // The task's result; waits for it. Call once.
  R get() { return future_.get(); }

 private:
  void Release() {
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }

  std::thread thread_;
  std::future<R> future_;
};

class ThreadWrapper {
 public:
  // Starts `task` on a new thread at once. While it runs the thread is named
  // "com.zelvo.kor-" + name + "-" + its handle; its former name comes back afterwards. A task
  // that throws gives a value-initialised result. Throws std::system_error when no thread can
  // be started.
  template <typename F>
  static TaskFuture<std::invoke_result_t<F>> RunAsync(F task, const std::string& name) {
    using R = std::invoke_result_t<F>;
    std::promise<R> promise;
    std::future<R> future = promise.get_future();
    std::thread thread([task = std::move(task), name, promise = std::move(promise)]() mutable {
      const std::string previous = NameCurrentThread(name);
      if constexpr (std::is_void_v<R>) {
        try {
          task();
        } catch (...) {
        }
        promise.set_value();
      } else {
        R result{};
        try {
          result = task();
        } catch (...) {
        }
        promise.set_value(std::move(result));
      }
      RestoreThreadName(previous);
    });
    return TaskFuture<R>(std::move(thread), std::move(future));
  }
};

}  // namespace zelvo::kor::internal::threading

#endif  // IDENTITY_INFRA_THREAD_WRAPPER_H_
