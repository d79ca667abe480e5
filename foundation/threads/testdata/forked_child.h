#ifndef FOUNDATION_THREADS_TESTDATA_FORKED_CHILD_H_
#define FOUNDATION_THREADS_TESTDATA_FORKED_CHILD_H_

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

namespace testing_support {

// Runs a function in a forked child process and passes single-character messages both ways,
// so a test can step another process through taking and giving back a machine-wide lock.
class ForkedChild {
 public:
  // `body` runs in the child; its result is the child's exit code.
  explicit ForkedChild(const std::function<int(ForkedChild&)>& body) {
    int toChild[2];
    int toParent[2];
    if (pipe(toChild) != 0 || pipe(toParent) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(toChild[1]);
      close(toParent[0]);
      in_ = toChild[0];
      out_ = toParent[1];
      _exit(body(*this));
    }
    close(toChild[0]);
    close(toParent[1]);
    in_ = toParent[0];
    out_ = toChild[1];
  }
  ~ForkedChild() {
    Kill();
    close(in_);
    close(out_);
  }
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;

  bool started() const { return pid_ > 0; }

  bool Send(char message) { return write(out_, &message, 1) == 1; }

  // The next message from the other side; 0 when it has gone or sent nothing for ten seconds.
  char Receive() {
    pollfd ready{in_, POLLIN, 0};
    char message = 0;
    if (poll(&ready, 1, 10000) == 1 && read(in_, &message, 1) == 1) return message;
    return 0;
  }

  // Kills the child at once (SIGKILL) and reaps it.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    Wait();
  }

  // Waits for the child's end; its exit code, or -1 when it did not exit normally.
  int Wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
};

}  // namespace testing_support

#endif  // FOUNDATION_THREADS_TESTDATA_FORKED_CHILD_H_
