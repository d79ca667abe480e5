#ifndef DOWNLOAD_ENGINE_ENGINE_MUTEX_H_
#define DOWNLOAD_ENGINE_ENGINE_MUTEX_H_

#include <pthread.h>

namespace dle {

// The engine's lock. A lock that cannot be made, taken, released or destroyed leaves the
// engine's state unknowable, so each such failure ends the process (-21 to -24).
class EngineMutex {
 public:
  EngineMutex();
  ~EngineMutex();
  EngineMutex(const EngineMutex&) = delete;
  EngineMutex& operator=(const EngineMutex&) = delete;

  void lock();
  void unlock();

 private:
  pthread_mutex_t mutex_;
};

}  // namespace dle

#endif  // DOWNLOAD_ENGINE_ENGINE_MUTEX_H_
