#ifndef PLATFORM_FILES_SCOPED_FD_H_
#define PLATFORM_FILES_SCOPED_FD_H_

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
    if (this != &other) Reset(other.Release());
    return *this;
  }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;

  bool IsValid() const { return fd_ >= 0; }
  int Get() const { return fd_; }
  // Gives up ownership without closing.
  int Release() { return std::exchange(fd_, -1); }
  // Closes now for a caller that must know it worked: false with errno set when close fails,
  // and false when nothing was open.
  bool Close() { return fd_ >= 0 && close(std::exchange(fd_, -1)) == 0; }
  // Closes what is held and takes `fd`.
  void Reset(int fd = -1) {
    // Keep the errno of the failure that made the caller give the descriptor up.
    if (fd_ >= 0) {
      const int saved = errno;
      close(fd_);
      errno = saved;
    }
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

#endif  // PLATFORM_FILES_SCOPED_FD_H_
