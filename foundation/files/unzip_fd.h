#ifndef FOUNDATION_FILES_UNZIP_FD_H_
#define FOUNDATION_FILES_UNZIP_FD_H_

#include <unistd.h>

#include <cerrno>
#include <utility>

// Owns one file descriptor and closes it.
class UnzipFd {
 public:
  UnzipFd() = default;
  explicit UnzipFd(int fd) : fd_(fd) {}
  UnzipFd(UnzipFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UnzipFd& operator=(UnzipFd&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UnzipFd(const UnzipFd&) = delete;
  UnzipFd& operator=(const UnzipFd&) = delete;
  ~UnzipFd() { Reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int Release() { return std::exchange(fd_, -1); }
  // Keeps errno: a caller often gives the descriptor up because of the failure it reports.
  void Reset(int fd = -1) {
    if (fd_ >= 0) {
      const int saved = errno;
      ::close(fd_);
      errno = saved;
    }
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

#endif  // FOUNDATION_FILES_UNZIP_FD_H_
