#ifndef IDENTITY_INFRA_KOR_THREAD_H_
#define IDENTITY_INFRA_KOR_THREAD_H_

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <utility>

#include "identity/infra/thread_wrapper.h"

namespace zelvo::kor::internal {

// A one-shot worker: runs its task on a thread of its own and hands the result to a completion.
// Destroying it (or starting it again) waits for the running task.
// Thread affinity: the owner starts and destroys it; task and completion run on the worker.
template <typename Result>
class KorThread {
 public:
  using Task = std::function<Result()>;
  using Completion = std::function<void(Result)>;

  explicit KorThread(Task task) : task_(std::move(task)) {}
  KorThread(const KorThread&) = delete;
  KorThread& operator=(const KorThread&) = delete;

  // 0 started; 2 when the worker thread could not be started (no completion is then called).
  int StartTask(Completion completion) {
    if (completion) completion_ = std::move(completion);
    // The job starts once its future is stored here: a completion that destroys this worker's
    // owner must not overtake the assignment.
    auto stored = std::make_shared<std::promise<void>>();
    try {
      // The job works on its own copies, so it never reaches into this object while it runs.
      future_ = threading::ThreadWrapper::RunAsync(
          [task = task_, completion = completion_, ready = stored->get_future()]() -> Result {
            ready.wait();
            Result result = task();
            if (completion) completion(result);
            return result;
          },
          "");
    } catch (const std::exception&) {
      return 2;
    }
    stored->set_value();
    return 0;
  }

 private:
  threading::TaskFuture<Result> future_;
  Task task_;
  Completion completion_;
};

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_INFRA_KOR_THREAD_H_
