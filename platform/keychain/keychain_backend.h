#ifndef PLATFORM_KEYCHAIN_KEYCHAIN_BACKEND_H_
#define PLATFORM_KEYCHAIN_KEYCHAIN_BACKEND_H_

#include <cstdint>
#include <memory>
#include <string>

namespace platform::keychain {

// Result codes in the numbering of the keychain the identity library was written for, so its
// one status table serves every backend.
using KeychainStatus = int32_t;
inline constexpr KeychainStatus kKeychainOk = 0;
inline constexpr KeychainStatus kKeychainUnimplemented = -4;
inline constexpr KeychainStatus kKeychainParam = -50;
inline constexpr KeychainStatus kKeychainWritePermission = -61;
inline constexpr KeychainStatus kKeychainUserCanceled = -128;
inline constexpr KeychainStatus kKeychainNotAvailable = -25291;
inline constexpr KeychainStatus kKeychainAuthFailed = -25293;  // also: the collection is locked
inline constexpr KeychainStatus kKeychainDuplicateItem = -25299;
inline constexpr KeychainStatus kKeychainItemNotFound = -25300;
inline constexpr KeychainStatus kKeychainNoDefaultKeychain = -25307;
inline constexpr KeychainStatus kKeychainInteractionNotAllowed = -25308;
inline constexpr KeychainStatus kKeychainDataNotAvailable = -25316;

// One keychain of generic-password items, each named by service and account and holding
// binary data of any length. Implementations: the Secret Service for a user session, a
// root-only file store for a root process without one; tests use an in-memory fake.
// Thread safety: one object per thread; several objects may work on one keychain at once.
class KeychainBackend {
 public:
  virtual ~KeychainBackend() = default;

  // kKeychainItemNotFound when there is no such item; `data` is set only on success.
  virtual KeychainStatus Find(const std::string& service, const std::string& account,
                              std::string& data) = 0;
  // A new item; kKeychainDuplicateItem when one of that name exists and cannot be replaced.
  virtual KeychainStatus Create(const std::string& service, const std::string& account,
                                const std::string& data) = 0;
  // New data for an existing item; kKeychainItemNotFound when there is none.
  virtual KeychainStatus Modify(const std::string& service, const std::string& account,
                                const std::string& data) = 0;
  virtual KeychainStatus Delete(const std::string& service, const std::string& account) = 0;
  virtual KeychainStatus Lock() = 0;
  // May ask the user; kKeychainUserCanceled when they decline.
  virtual KeychainStatus Unlock() = 0;
};

// The keychain this process keeps the user's items in: the Secret Service when the session bus
// offers one; for root without a session bus, the root-only store in `rootStoreFolder`. Null
// when there is neither: nothing is then written anywhere else.
std::unique_ptr<KeychainBackend> OpenUserKeychain(const std::string& rootStoreFolder);

}  // namespace platform::keychain

#endif  // PLATFORM_KEYCHAIN_KEYCHAIN_BACKEND_H_
