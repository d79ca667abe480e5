#ifndef UI_SIGN_IN_RUNNER_H_
#define UI_SIGN_IN_RUNNER_H_

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Where the sign-in's calls that can wait for the network run (the sign-in address, the
// delegation addresses, the code exchange, the workflow's network-error handling), and where
// their results come back to, so that the window keeps drawing meanwhile.
class SignInRunner {
 public:
  virtual ~SignInRunner() = default;
  // Runs `work` off the main thread, after every task given before it.
  virtual void runOffMain(std::function<void()> work) = 0;
  // Runs `result` on the main thread.
  virtual void postToMain(std::function<void()> result) = 0;
};

// One worker thread with a queue of tasks, and the toolkit's main thread. Tasks still queued
// when it goes are dropped; the one running is waited for.
// Thread safety: any thread.
class SignInWorker : public SignInRunner {
 public:
  SignInWorker() = default;
  ~SignInWorker() override;
  SignInWorker(const SignInWorker&) = delete;
  SignInWorker& operator=(const SignInWorker&) = delete;

  void runOffMain(std::function<void()> work) override;
  void postToMain(std::function<void()> result) override;

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  // Started with the first task; last, so that it ends before the queue goes.
  std::thread thread_;
};

#endif  // UI_SIGN_IN_RUNNER_H_
