#ifndef SIGNIN_KOR_ASYNC_API_MANAGER_H_
#define SIGNIN_KOR_ASYNC_API_MANAGER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <system_error>

#include "foundation/threads/events.h"
#include "foundation/threads/named_lock.h"

namespace signin {

// The installer sign-in wrapper's table of pending calls, keyed by API name: each entry has an
// auto-reset event that the answering callback signals, a result text and an error code.
// Thread safety: any thread. The table lock is never held during a wait. An entry's event is
// shared with the caller waiting on it, so removing the entry never pulls the event from under
// a waiter.
class KORAsyncAPIManager {
 public:
  // waitForAPIEvent's answers.
  static constexpr int kSignalled = 0;
  static constexpr int kTimedOut = 1;
  static constexpr int kFailed = 2;

  KORAsyncAPIManager();
  // Closes first.
  ~KORAsyncAPIManager();
  KORAsyncAPIManager(const KORAsyncAPIManager&) = delete;
  KORAsyncAPIManager& operator=(const KORAsyncAPIManager&) = delete;

  // False, leaving the entry as it is, when the name is present.
  bool addElement(const std::string& api);
  bool checkEntry(const std::string& api);
  // Waits for the entry's event (a name not present first gets a fresh entry). kFailed once
  // the manager is closed.
  int waitForAPIEvent(const std::string& api, uint32_t milliseconds);
  // False when the name is not present.
  bool setData(const std::string& api, const std::string& data);
  bool setError(const std::string& api, std::error_code error);
  std::string getData(const std::string& api);
  std::error_code getError(const std::string& api);
  bool setEvent(const std::string& api);
  bool cleanResponse(const std::string& api);
  // Wakes every waiter; from now on every wait fails at once.
  void close();

 private:
  // An auto-reset event, destroyed with its last holder.
  class Event {
   public:
    Event() : handle_(CreateEvnt()) {}
    ~Event() { DestroyEvent(handle_); }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    Tarvo_Event_t handle() const { return handle_; }

   private:
    const Tarvo_Event_t handle_;
  };
  struct APIEntry {
    std::shared_ptr<Event> event = std::make_shared<Event>();
    std::string data;
    std::error_code error;
  };

  NamedLock lock_{"OVDI.KOR.API.MANAGER.LOCK.ID"};
  std::map<std::string, APIEntry> entries_;  // guarded by lock_
  bool closed_ = false;                      // guarded by lock_
};

}  // namespace signin

#endif  // SIGNIN_KOR_ASYNC_API_MANAGER_H_
