/*
 * Wraps a pthread mutex so that a failed call is logged and ends the process.
 */
#include "download/engine/engine_mutex.h"

#include <cstdlib>

#include "download/engine/engine_log.h"

namespace dle {
namespace {

void Fail(const char* what, int error, int exitStatus) {
  EngineLog(50, "%s %d", what, error);
  // Ends without running destructors or exit handlers, which might need the broken lock.
  std::_Exit(exitStatus);
}

}  // namespace

EngineMutex::EngineMutex() {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  // With this type a second lock by the owner, or an unlock by another thread, returns an error
  // instead of hanging or being undefined.
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK);
  if (const int error = pthread_mutex_init(&mutex_, &attributes)) {
    Fail("Error initializing mutex", error, -21);
  }
  pthread_mutexattr_destroy(&attributes);
}

EngineMutex::~EngineMutex() {
  if (const int error = pthread_mutex_destroy(&mutex_)) Fail("Error deleting mutex", error, -24);
}

void EngineMutex::lock() {
  if (const int error = pthread_mutex_lock(&mutex_)) Fail("Error acquiring mutex", error, -22);
}

void EngineMutex::unlock() {
  if (const int error = pthread_mutex_unlock(&mutex_)) Fail("Error releasing mutex", error, -23);
}

}  // namespace dle
