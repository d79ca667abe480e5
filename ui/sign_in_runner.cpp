/*
 * Runs queued tasks one at a time on a single thread that the first task starts; the mutex guards
 * the queue, the stop flag and that start.
 */
#include "ui/sign_in_runner.h"

#include <utility>

#include "platform/window/main_thread.h"

SignInWorker::~SignInWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    tasks_.clear();
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SignInWorker::runOffMain(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    tasks_.push_back(std::move(work));
    if (!thread_.joinable()) thread_ = std::thread(&SignInWorker::run, this);
  }
  wake_.notify_one();
}

void SignInWorker::postToMain(std::function<void()> result) {
  platform::PostToMainThread(std::move(result));
}

void SignInWorker::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      // Tested before the queue is read, so stopping wins over waiting tasks.
      if (stopping_) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Called with the mutex released, so a task may queue further work itself.
    task();
  }
}
