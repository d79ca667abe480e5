// Runs on a private session bus with an unlocked keyring (tests/support/keyring_session.sh).
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "identity/infra/data_storage.h"
#include "platform/keychain/secret_service_keychain.h"
#include "tests/support/test_host.h"

namespace zelvo::kor::internal {
namespace {

// Without the explicit length of 14 (3 leading bytes, 9 letters, 2 trailing bytes), the string
// constructor would stop at the first NUL and keep one byte.
TEST(DataStorageKeyringTest, BinaryItemWithAttributesRoundTripsThenGoes) {
  const file_test::ScopedTestHost host;
  auto keychain = platform::keychain::SecretServiceKeychain::Open(std::chrono::seconds(20));
  // Fatal on purpose: over a null keychain each later call would answer 1 and hide the cause.
  ASSERT_TRUE(keychain) << "no Secret Service on the session bus";
  DataStorage storage(std::move(keychain));
  // An encrypted principal may hold NUL bytes anywhere.
  const std::string principal("\x8f\0\x01principal\0\xfe", 14);
  const StorageAttributes attributes = {{"kind", "principal"}, {"v", "2"}};
  ASSERT_EQ(kSecureStorageSuccess,
            storage.SaveUserItem("Zelvo User Info (STG)", "User DT", principal, &attributes));
  std::string data;
  StorageAttributes read;
  ASSERT_EQ(kSecureStorageSuccess,
            storage.GetUserItem("Zelvo User Info (STG)", "User DT", data, &read));
  EXPECT_EQ(principal, data);
  EXPECT_EQ(attributes, read);

  // One NUL byte has length 1, so it passes the check that refuses empty data. Were it read back
  // as empty, data would keep the principal from the read before.
  ASSERT_EQ(kSecureStorageSuccess, storage.SaveUserItem("Zelvo User Info (STG)", "User DT",
                                                        std::string(1, '\0'), nullptr));
  ASSERT_EQ(kSecureStorageSuccess,
            storage.GetUserItem("Zelvo User Info (STG)", "User DT", data, nullptr));
  EXPECT_EQ(std::string(1, '\0'), data);

  EXPECT_EQ(kSecureStorageSuccess, storage.DeleteUserItem("Zelvo User Info (STG)", "User DT"));
  data = "kept";
  EXPECT_EQ(kSecureStorageItemNotFound,
            storage.GetUserItem("Zelvo User Info (STG)", "User DT", data, nullptr));
  // Reads the attribute item under its own account name, showing that the one delete removed both
  // items. Neither failed read may touch data.
  EXPECT_EQ(kSecureStorageItemNotFound,
            storage.GetUserItem("Zelvo User Info (STG)", "User DT{|}ATTRIBUTES", data, nullptr));
  EXPECT_EQ("kept", data);
}

}  // namespace
}  // namespace zelvo::kor::internal
