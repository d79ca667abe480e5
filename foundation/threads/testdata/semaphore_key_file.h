#ifndef FOUNDATION_THREADS_TESTDATA_SEMAPHORE_KEY_FILE_H_
#define FOUNDATION_THREADS_TESTDATA_SEMAPHORE_KEY_FILE_H_

#include <stdlib.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>

#include <string>

namespace testing_support {

// A fresh file to derive semaphore keys from, so that tests running in parallel processes never
// meet on a key. Removes every set keyed by it (any id) and then the file.
class SemaphoreKeyFile {
 public:
  SemaphoreKeyFile() {
    char pattern[] = "/tmp/zov-semkey-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd >= 0) {
      close(fd);
      path_ = pattern;
    }
  }
  ~SemaphoreKeyFile() {
    if (path_.empty()) return;
    for (int id = 0; id < 256; ++id) {
      const int set = semget(Key(id), 0, 0);
      if (set >= 0) semctl(set, 0, IPC_RMID);
    }
    unlink(path_.c_str());
  }
  SemaphoreKeyFile(const SemaphoreKeyFile&) = delete;
  SemaphoreKeyFile& operator=(const SemaphoreKeyFile&) = delete;

  const std::string& path() const { return path_; }
  key_t Key(int id) const { return ftok(path_.c_str(), id); }
  bool SetExists(int id) const { return semget(Key(id), 0, 0) >= 0; }

 private:
  std::string path_;
};

}  // namespace testing_support

#endif  // FOUNDATION_THREADS_TESTDATA_SEMAPHORE_KEY_FILE_H_
