#ifndef SERVICES_ANALYTICS_MANAGER_INSTANCE_H_
#define SERVICES_ANALYTICS_MANAGER_INSTANCE_H_

#include <memory>
#include <mutex>

namespace AnalyticsFramework {

// The process-wide instance of a back end's manager: made on first use, ended by destroy (its
// sender stopped first), after which the next get makes a fresh one. Callers hold what get
// answers for the length of a call, so ending the instance never pulls it from under a caller.
// Thread safety: any thread.
template <typename Manager>
class ManagerInstance {
 public:
  std::shared_ptr<Manager> get() {
    std::lock_guard lock(mutex_);
    if (!instance_) instance_ = std::make_shared<Manager>();
    return instance_;
  }
  void destroy() {
    std::shared_ptr<Manager> ended;
    {
      std::lock_guard lock(mutex_);
      ended = std::move(instance_);
    }
    if (ended) ended->terminate();
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<Manager> instance_;
};

}  // namespace AnalyticsFramework

#endif  // SERVICES_ANALYTICS_MANAGER_INSTANCE_H_
