#ifndef FOUNDATION_FILES_SCOPED_FD_H_
#define FOUNDATION_FILES_SCOPED_FD_H_

#include <unistd.h>

#include <cerrno>
#include <utility>

// Owns one file descriptor and closes it.
class ScopedFd {
 public:
  ScopedFd() = default;
  explicit ScopedFd(int fd) : fd_(fd) {}
  ~ScopedFd() { Reset(); }
  ScopedFd(ScopedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ScopedFd& operator=(ScopedFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;

  bool IsValid() const { return fd_ >= 0; }
  int Get() const { return fd_; }
  void Reset() {
    // Keep the errno of the failure that made the caller give the descriptor up.
    if (fd_ >= 0) {
      const int saved = errno;
      close(fd_);
      errno = saved;
    }
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

#endif  // FOUNDATION_FILES_SCOPED_FD_H_
