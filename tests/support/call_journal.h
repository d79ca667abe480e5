#ifndef TESTS_SUPPORT_CALL_JOURNAL_H_
#define TESTS_SUPPORT_CALL_JOURNAL_H_

// One ordered record of the calls that the recording fakes receive, shared by all the fakes of
// a test so that the order across services can be checked. Test code only.

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace fakes {

class CallJournal {
 public:
  void add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  // The entries that start with `prefix`, in order.
  std::vector<std::string> entriesStartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& entry : entries()) {
      if (entry.rfind(prefix, 0) == 0) found.push_back(entry);
    }
    return found;
  }
  bool contains(const std::string& entry) const {
    const std::vector<std::string> all = entries();
    return std::find(all.begin(), all.end(), entry) != all.end();
  }
  size_t count(const std::string& entry) const {
    const std::vector<std::string> all = entries();
    return static_cast<size_t>(std::count(all.begin(), all.end(), entry));
  }
  void clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

// "a|b|c" of the arguments, for journal entries.
inline std::string Args() { return ""; }
template <typename First, typename... Rest>
std::string Args(const First& first, const Rest&... rest) {
  std::string text;
  if constexpr (std::is_convertible_v<First, std::string>) {
    text = std::string(first);
  } else {
    text = std::to_string(first);
  }
  if constexpr (sizeof...(rest) > 0) text += "|" + Args(rest...);
  return text;
}

}  // namespace fakes

#endif  // TESTS_SUPPORT_CALL_JOURNAL_H_
