#ifndef FOUNDATION_THREADS_UTILITY_THREAD_H_
#define FOUNDATION_THREADS_UTILITY_THREAD_H_

#include <pthread.h>

#include <optional>

// Runs one callback with one user-data pointer on a new thread.
// Thread safety: start, stop and read the handle from one owning thread. Destroying the object
// forgets the thread without joining or cancelling it; owners stop it first.
class UtilityThread {
 public:
  using Callback = void (*)(void* userData);

  // Threads are joinable, or detached when `detached` is set.
  explicit UtilityThread(bool detached);
  UtilityThread(const UtilityThread&) = delete;
  UtilityThread& operator=(const UtilityThread&) = delete;

  // Starts callback(userData) on a new thread and keeps its handle (a running thread started
  // earlier is forgotten). Writes the handle to `threadHandle` when given.
  bool Start(Callback callback, void* userData, pthread_t* threadHandle);

  // Without `cancel`: joins the thread and writes the join's error number (0 on success) to
  // `errorCode` when given. With `cancel`: asks the thread to cancel at its next cancellation
  // point and forgets it without joining and without writing the error code; falls back to
  // joining when the request fails. False when no thread is known or the join fails.
  bool Stop(int* errorCode, bool cancel);

  std::optional<pthread_t> GetThreadHandle() const { return handle_; }

 private:
  const bool detached_;
  std::optional<pthread_t> handle_;
};

#endif  // FOUNDATION_THREADS_UTILITY_THREAD_H_
