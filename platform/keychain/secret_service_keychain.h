#ifndef PLATFORM_KEYCHAIN_SECRET_SERVICE_KEYCHAIN_H_
#define PLATFORM_KEYCHAIN_SECRET_SERVICE_KEYCHAIN_H_

#include <chrono>
#include <memory>
#include <string>

#include "platform/keychain/keychain_backend.h"

namespace platform::keychain {

// The user's keychain on the Secret Service of the session bus. Items are stored in the default
// collection under one schema (service, account and kind as attributes, the service as label)
// with binary values and their length, so data holding NUL bytes comes back whole. The user's
// keyring is never locked from here: Lock does nothing and recovery only unlocks.
// Every call ends within `callBound`; a locked keyring may otherwise wait on an unlock window.
// Thread safety: one object per thread.
class SecretServiceKeychain : public KeychainBackend {
 public:
  static constexpr std::chrono::milliseconds kDefaultCallBound{120000};

  // Null when the session bus has no Secret Service (or there is no session bus).
  static std::unique_ptr<SecretServiceKeychain> Open(
      std::chrono::milliseconds callBound = kDefaultCallBound);
  struct Connection;
  // Made by Open.
  SecretServiceKeychain(std::unique_ptr<Connection> connection,
                        std::chrono::milliseconds callBound);
  ~SecretServiceKeychain() override;

  KeychainStatus Find(const std::string& service, const std::string& account,
                      std::string& data) override;
  KeychainStatus Create(const std::string& service, const std::string& account,
                        const std::string& data) override;
  KeychainStatus Modify(const std::string& service, const std::string& account,
                        const std::string& data) override;
  KeychainStatus Delete(const std::string& service, const std::string& account) override;
  KeychainStatus Lock() override;
  KeychainStatus Unlock() override;

 private:
  KeychainStatus Store(const std::string& service, const std::string& account,
                       const std::string& data);

  std::unique_ptr<Connection> connection_;
  const std::chrono::milliseconds callBound_;
};

// Whether this process has a session bus to ask: an address in its environment or the bus
// socket in its runtime folder.
bool HasSessionBus();

}  // namespace platform::keychain

#endif  // PLATFORM_KEYCHAIN_SECRET_SERVICE_KEYCHAIN_H_
