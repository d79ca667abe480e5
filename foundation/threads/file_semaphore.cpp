#include "foundation/threads/file_semaphore.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "foundation/threads/semaphore_set.h"
#include "platform/files/scoped_fd.h"
#include "platform/session/console_user.h"

namespace {

// The set was removed under us: its last user let go of it between our open and our use.
bool SetVanished() { return errno == EIDRM || errno == EINVAL; }

// The key needs an existing file. Creates an empty one where nothing is, never following a
// link somebody placed there; false when the path exists or cannot be made.
bool CreateKeyFile(const std::string& path) {
  return ScopedFd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600))
      .IsValid();
}

}  // namespace

std::string FileSemaphore::KeyPathFor(int32_t locationCode, const char* name) {
  const bool named = name && *name;
  switch (locationCode) {
    case kLocationTmp:
      return named ? std::string("/tmp/") + name : std::string("/tmp");
    case kLocationHome: {
      const std::string home = platform::UserDatabaseHome(geteuid());
      if (home.empty()) return "";
      return named ? home + "/" + name : home;
    }
    default:
      return named ? std::string(name) : std::string();
  }
}

FileSemaphore::FileSemaphore(int32_t keyId, int32_t initialCount, int32_t locationCode,
                             const char* name, bool which)
    : keyId_(keyId),
      initialCount_(initialCount),
      keyPath_(KeyPathFor(locationCode, name)),
      which_(which) {
  const bool madeKeyFile = !keyPath_.empty() && CreateKeyFile(keyPath_);
  Open();
  if (madeKeyFile) unlink(keyPath_.c_str());
}

FileSemaphore::~FileSemaphore() {
  if (held_) Release();
  if (setId_ >= 0) {
    if (semaphore_set::Adjust(setId_, UserIndex(), -1, false) &&
        semaphore_set::Value(setId_, UserIndex()) == 0) {
      semaphore_set::Remove(setId_);
    }
    setId_ = -1;
  }
}

bool FileSemaphore::Open() {
  if (setId_ >= 0) return true;
  if (keyPath_.empty()) return false;
  const key_t key = ftok(keyPath_.c_str(), keyId_);
  if (key == -1) return false;
  std::vector<int> initialValues(2, 0);
  initialValues[CountingIndex()] = initialCount_;
  // The last user of a set may remove it between our open and our raise; then open afresh.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int id = semaphore_set::OpenOrCreate(key, initialValues);
    if (id < 0) return false;
    if (semaphore_set::Adjust(id, UserIndex(), 1, false)) {
      setId_ = id;
      return true;
    }
    if (errno != EIDRM && errno != EINVAL) return false;
  }
  return false;
}

bool FileSemaphore::Reopen() {
  setId_ = -1;
  return Open();
}

bool FileSemaphore::TryAcquire() {
  if (!Open()) return false;
  // One object holds at most one unit: a second take could never be released.
  if (held_) return true;
  bool taken = semaphore_set::Adjust(setId_, CountingIndex(), -1, false);
  // The last user of the old set removed it after we opened it: the new set decides.
  if (!taken && SetVanished() && Reopen()) {
    taken = semaphore_set::Adjust(setId_, CountingIndex(), -1, false);
  }
  if (!taken) return false;
  held_ = true;
  return true;
}

bool FileSemaphore::Release() {
  if (!held_) return true;
  if (setId_ >= 0 && !semaphore_set::Adjust(setId_, CountingIndex(), 1, false)) {
    // A removed set took the unit with it.
    if (!SetVanished()) return false;
    setId_ = -1;
  }
  held_ = false;
  return true;
}

bool FileSemaphore::IsAvailable() {
  if (setId_ < 0) return initialCount_ > 0;
  int value = semaphore_set::Value(setId_, CountingIndex());
  if (value < 0 && SetVanished() && Reopen()) value = semaphore_set::Value(setId_, CountingIndex());
  // A value that cannot be read (-1) counts as in use, as for a probe that cannot look.
  return value < initialCount_;
}

bool IsFileSemaphoreAvailable(int32_t keyId, int32_t initialCount, int32_t locationCode,
                              const char* name, bool which) {
  FileSemaphore probe(keyId, initialCount, locationCode, name, which);
  if (!probe.IsOpen()) return true;
  return probe.IsAvailable();
}
