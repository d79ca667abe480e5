/*
 * Chooses the keychain once per call: the Secret Service if it opens, else the file store for
 * effective user 0, else null.
 */
#include "platform/keychain/keychain_backend.h"

#include <unistd.h>

#include "platform/keychain/root_file_store.h"
#include "platform/keychain/secret_service_keychain.h"

namespace platform::keychain {

std::unique_ptr<KeychainBackend> OpenUserKeychain(const std::string& rootStoreFolder) {
  if (auto secretService = SecretServiceKeychain::Open()) return secretService;
  if (geteuid() == 0) return RootFileStore::Open(rootStoreFolder);
  return nullptr;
}

}  // namespace platform::keychain
