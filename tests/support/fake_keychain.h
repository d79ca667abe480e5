#ifndef TESTS_SUPPORT_FAKE_KEYCHAIN_H_
#define TESTS_SUPPORT_FAKE_KEYCHAIN_H_

// An in-memory keychain for unit tests: items by service and account, answers scripted per
// operation, a hook that runs inside every search (where a test moves its clock to make the
// search slow) and a journal of the calls. Header only. Test code only.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/keychain/keychain_backend.h"
#include "tests/support/call_journal.h"

namespace testing_support {

class FakeKeychain {
 public:
  using Status = platform::keychain::KeychainStatus;
  enum class Op { kFind, kCreate, kModify, kDelete, kLock, kUnlock };
  using ItemName = std::pair<std::string, std::string>;  // service, account

  // The next call of `op` answers `status` and leaves the items alone; answers queue up per op.
  void Script(Op op, Status status) { scripted_[op].push_back(status); }

  // A backend on this keychain, which must outlive it.
  std::unique_ptr<platform::keychain::KeychainBackend> Open() {
    return std::make_unique<Backend>(*this);
  }

  std::map<ItemName, std::string> items;
  // Runs inside each search, before its answer.
  std::function<void()> duringFind;
  // "find", "create", "modify", "delete" with " service|account", or "lock", "unlock".
  fakes::CallJournal calls;

 private:
  class Backend : public platform::keychain::KeychainBackend {
   public:
    explicit Backend(FakeKeychain& keychain) : keychain_(keychain) {}
    Status Find(const std::string& service, const std::string& account,
                std::string& data) override {
      keychain_.calls.add("find " + service + "|" + account);
      if (keychain_.duringFind) keychain_.duringFind();
      Status status = 0;
      if (keychain_.Scripted(Op::kFind, status)) return status;
      const auto item = keychain_.items.find({service, account});
      if (item == keychain_.items.end()) return platform::keychain::kKeychainItemNotFound;
      data = item->second;
      return platform::keychain::kKeychainOk;
    }
    Status Create(const std::string& service, const std::string& account,
                  const std::string& data) override {
      keychain_.calls.add("create " + service + "|" + account);
      Status status = 0;
      if (keychain_.Scripted(Op::kCreate, status)) return status;
      if (!keychain_.items.emplace(ItemName{service, account}, data).second) {
        return platform::keychain::kKeychainDuplicateItem;
      }
      return platform::keychain::kKeychainOk;
    }
    Status Modify(const std::string& service, const std::string& account,
                  const std::string& data) override {
      keychain_.calls.add("modify " + service + "|" + account);
      Status status = 0;
      if (keychain_.Scripted(Op::kModify, status)) return status;
      const auto item = keychain_.items.find({service, account});
      if (item == keychain_.items.end()) return platform::keychain::kKeychainItemNotFound;
      item->second = data;
      return platform::keychain::kKeychainOk;
    }
    Status Delete(const std::string& service, const std::string& account) override {
      keychain_.calls.add("delete " + service + "|" + account);
      Status status = 0;
      if (keychain_.Scripted(Op::kDelete, status)) return status;
      return keychain_.items.erase({service, account}) == 1
                 ? platform::keychain::kKeychainOk
                 : platform::keychain::kKeychainItemNotFound;
    }
    Status Lock() override {
      keychain_.calls.add("lock");
      Status status = 0;
      return keychain_.Scripted(Op::kLock, status) ? status : platform::keychain::kKeychainOk;
    }
    Status Unlock() override {
      keychain_.calls.add("unlock");
      Status status = 0;
      return keychain_.Scripted(Op::kUnlock, status) ? status : platform::keychain::kKeychainOk;
    }

   private:
    FakeKeychain& keychain_;
  };

  bool Scripted(Op op, Status& status) {
    auto& queue = scripted_[op];
    if (queue.empty()) return false;
    status = queue.front();
    queue.pop_front();
    return true;
  }

  std::map<Op, std::deque<Status>> scripted_;
};

}  // namespace testing_support

#endif  // TESTS_SUPPORT_FAKE_KEYCHAIN_H_
