#ifndef PLATFORM_KEYCHAIN_ROOT_FILE_STORE_H_
#define PLATFORM_KEYCHAIN_ROOT_FILE_STORE_H_

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/files/scoped_fd.h"
#include "platform/keychain/keychain_backend.h"

namespace platform::keychain {

// The keychain of a root process that has no session bus: one file of items in a folder that
// only root may enter (folder 0700 and file 0600, both root's). Nothing is followed through a
// link, owner and mode are checked on every read, and every change is written to a new file that
// replaces the old one by rename, so a reader sees the old items or the new, never a mix.
// Every call refuses a process that is not root. There is nothing to lock or unlock.
// Thread safety: one object per thread; operations of all objects and processes on one folder
// take turns on a lock of the folder.
class RootFileStore : public KeychainBackend {
 public:
  // Null unless this process is root and `folder` (made 0700 when missing) is under root's
  // control alone.
  static std::unique_ptr<RootFileStore> Open(const std::string& folder);
  explicit RootFileStore(std::string folder) : folder_(std::move(folder)) {}

  KeychainStatus Find(const std::string& service, const std::string& account,
                      std::string& data) override;
  KeychainStatus Create(const std::string& service, const std::string& account,
                        const std::string& data) override;
  KeychainStatus Modify(const std::string& service, const std::string& account,
                        const std::string& data) override;
  KeychainStatus Delete(const std::string& service, const std::string& account) override;
  KeychainStatus Lock() override { return kKeychainOk; }
  KeychainStatus Unlock() override { return kKeychainUnimplemented; }

 private:
  using ItemName = std::pair<std::string, std::string>;  // service, account
  using Items = std::map<ItemName, std::string>;

  // The folder, opened and checked, locked until `folder` is closed.
  KeychainStatus OpenFolder(ScopedFd& folder) const;
  KeychainStatus OpenAndLoad(ScopedFd& folder, Items& items) const;
  static KeychainStatus Load(int folder, Items& items);
  static KeychainStatus Save(int folder, const Items& items);

  const std::string folder_;
};

}  // namespace platform::keychain

#endif  // PLATFORM_KEYCHAIN_ROOT_FILE_STORE_H_
