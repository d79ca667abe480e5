#include "installer/ipc/comm_bridge_fifo.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

int CreateFifo(const std::string& path) {
  // The umask is left alone: it is process-wide, and no usual mask touches the owner's bits.
  if (mkfifo(path.c_str(), S_IRUSR | S_IWUSR) == 0) return 0;
  return errno;
}

FifoOpenStatus OpenCheckedFifo(const std::string& path, int accessMode, const FifoOwnerRule& rule,
                               ScopedFd& fd) {
  // A path handle pins the file that is checked; the FIFO itself is then opened through it,
  // so nothing can be swapped in between.
  const ScopedFd handle(open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!handle.IsValid()) return FifoOpenStatus::kFailed;
  struct stat status {};
  if (fstat(handle.Get(), &status) != 0 || !S_ISFIFO(status.st_mode) ||
      !rule.Accepts(status.st_uid) || (status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    return FifoOpenStatus::kFailed;
  }
  const std::string pinned = "/proc/self/fd/" + std::to_string(handle.Get());
  fd.Reset(open(pinned.c_str(), accessMode | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.IsValid()) return FifoOpenStatus::kOpened;
  return errno == ENXIO ? FifoOpenStatus::kNoReader : FifoOpenStatus::kFailed;
}
