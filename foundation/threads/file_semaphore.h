#ifndef FOUNDATION_THREADS_FILE_SEMAPHORE_H_
#define FOUNDATION_THREADS_FILE_SEMAPHORE_H_

#include <cstdint>
#include <string>

// A machine-wide counting semaphore keyed by ftok(key path, key id); only the low byte of the
// id counts. Its set holds the counting semaphore (index `which`) and a count of the objects
// that have it open (the other index). Every change is undone when the process exits, so a
// process that dies gives back its unit and stops counting as a user.
// Thread safety: one thread at a time per object; the objects serve between processes.
class FileSemaphore {
 public:
  // Location codes for the key path.
  static constexpr int32_t kLocationTmp = 0;   // "/tmp", or "/tmp/<name>"
  static constexpr int32_t kLocationHome = 1;  // the home folder, or "<home>/<name>"
  // Any other code takes the name itself as the key path.

  // Opens (and may create) the set at once; a failure shows as TryAcquire returning false.
  FileSemaphore(int32_t keyId, int32_t initialCount, int32_t locationCode, const char* name,
                bool which);
  ~FileSemaphore();
  FileSemaphore(const FileSemaphore&) = delete;
  FileSemaphore& operator=(const FileSemaphore&) = delete;

  bool Open();
  // Takes one unit without waiting.
  bool TryAcquire();
  bool Release();
  // True when at least one holder has a unit, that is, when the semaphore is in use.
  bool IsAvailable();

  // The key path a location code and name give; empty when they give none.
  static std::string KeyPathFor(int32_t locationCode, const char* name);

  bool IsOpen() const { return setId_ >= 0; }
  const std::string& KeyPath() const { return keyPath_; }

 private:
  // Opens the set of the key afresh after the one we had was removed.
  bool Reopen();
  int CountingIndex() const { return which_ ? 1 : 0; }
  int UserIndex() const { return which_ ? 0 : 1; }

  int32_t keyId_;
  int32_t initialCount_;
  std::string keyPath_;
  bool which_;
  int setId_ = -1;
  bool held_ = false;
};

// Looks at the semaphore without taking it: FileSemaphore::IsAvailable of a temporary object,
// or true when the set cannot be opened. A set the probe had to create is removed again.
bool IsFileSemaphoreAvailable(int32_t keyId, int32_t initialCount, int32_t locationCode,
                              const char* name, bool which);

#endif  // FOUNDATION_THREADS_FILE_SEMAPHORE_H_
