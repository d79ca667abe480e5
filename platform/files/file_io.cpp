/*
 * Reads whole files into a string under a size cap and writes buffers completely. ReadWholeFile
 * opens the path, checks the opened file and passes its descriptor to ReadWholeDescriptor, which
 * collects the content up to end of file and hands it over only on success.
 */
#include "platform/files/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/files/scoped_fd.h"

namespace platform {

FileReadStatus ReadWholeFile(const std::string& path, const FileReadOptions& options,
                             std::string& bytes) {
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (options.followLinks ? 0 : O_NOFOLLOW);
  const ScopedFd fd(open(path.c_str(), flags));
  if (!fd.IsValid()) {
    // O_NOFOLLOW reports a link at the path this way; a circle of links gives the same error.
    if (errno == ELOOP) return FileReadStatus::kNotRegular;
    return errno == ENOENT || errno == ENOTDIR ? FileReadStatus::kNotFound
                                               : FileReadStatus::kReadError;
  }
  struct stat status {};
  // Asks the descriptor, not the path, so the file checked is the file read.
  if (fstat(fd.Get(), &status) != 0) return FileReadStatus::kReadError;
  if (!S_ISREG(status.st_mode)) return FileReadStatus::kNotRegular;
  if (status.st_size > 0 && static_cast<uint64_t>(status.st_size) > options.maxBytes) {
    return FileReadStatus::kTooLarge;
  }
  return ReadWholeDescriptor(fd.Get(), options.maxBytes, bytes);
}

FileReadStatus ReadWholeDescriptor(int fd, size_t maxBytes, std::string& bytes) {
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return FileReadStatus::kReadError;
    if (count == 0) break;
    // The content never exceeds the cap, so the difference cannot wrap: with a cap of 10 and 8
    // bytes held, 2 more pass and 3 do not.
    if (static_cast<size_t>(count) > maxBytes - content.size()) return FileReadStatus::kTooLarge;
    content.append(buffer, static_cast<size_t>(count));
  }
  bytes = std::move(content);
  return FileReadStatus::kOk;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t count = write(fd, data.data(), data.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return false;
    if (count == 0) {
      // A write of 0 bytes sets no errno, yet callers are promised one.
      errno = EIO;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(count));
  }
  return true;
}

}  // namespace platform
