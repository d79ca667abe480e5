#include "foundation/threads/utility_thread.h"

#include <memory>

namespace {

struct StartRecord {
  UtilityThread::Callback callback;
  void* userData;
};

// Owns the record from its first line, so it is freed when the callback returns and also when
// the thread is cancelled (cancellation unwinds the stack).
extern "C" void* RunStartRecord(void* argument) {
  const std::unique_ptr<StartRecord> record(static_cast<StartRecord*>(argument));
  record->callback(record->userData);
  return nullptr;
}

// Thread attributes that are destroyed with the scope.
class ThreadAttributes {
 public:
  ThreadAttributes() : valid_(pthread_attr_init(&attributes_) == 0) {}
  ~ThreadAttributes() {
    if (valid_) pthread_attr_destroy(&attributes_);
  }
  ThreadAttributes(const ThreadAttributes&) = delete;
  ThreadAttributes& operator=(const ThreadAttributes&) = delete;

  bool SetDetached(bool detached) {
    return valid_ &&
           pthread_attr_setdetachstate(
               &attributes_, detached ? PTHREAD_CREATE_DETACHED : PTHREAD_CREATE_JOINABLE) == 0;
  }
  const pthread_attr_t* get() const { return &attributes_; }

 private:
  pthread_attr_t attributes_;
  bool valid_;
};

}  // namespace

UtilityThread::UtilityThread(bool detached) : detached_(detached) {}

bool UtilityThread::Start(Callback callback, void* userData, pthread_t* threadHandle) {
  if (!callback) return false;
  ThreadAttributes attributes;
  if (!attributes.SetDetached(detached_)) return false;
  auto record = std::make_unique<StartRecord>(StartRecord{callback, userData});
  pthread_t thread;
  if (pthread_create(&thread, attributes.get(), RunStartRecord, record.get()) != 0) return false;
  record.release();  // the new thread owns it now
  handle_ = thread;
  if (threadHandle) *threadHandle = thread;
  return true;
}

bool UtilityThread::Stop(int* errorCode, bool cancel) {
  if (!handle_) return false;
  if (cancel && pthread_cancel(*handle_) == 0) {
    handle_.reset();
    return true;
  }
  const int result = pthread_join(*handle_, nullptr);
  if (errorCode) *errorCode = result;
  if (result != 0) return false;
  handle_.reset();
  return true;
}
