// Runs on a private session bus with an unlocked keyring (tests/support/keyring_session.sh).
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/keychain/secret_service_keychain.h"
#include "tests/support/scoped_environment.h"

namespace platform::keychain {
namespace {

// No call may wait long on a keyring that asks for its password.
constexpr std::chrono::milliseconds kBound{20000};

TEST(SecretServiceKeychainTest, BinaryItemsRoundTripWithTheirLength) {
  auto keychain = SecretServiceKeychain::Open(kBound);
  ASSERT_TRUE(keychain) << "no Secret Service on the session bus";
  EXPECT_EQ(kKeychainOk, keychain->Unlock());
  const std::string secret("\0head\0\xff\x01tail\0", 13);
  std::string data = "kept";
  EXPECT_EQ(kKeychainItemNotFound, keychain->Find("Zelvo Test", "acct", data));
  EXPECT_EQ("kept", data);
  EXPECT_EQ(kKeychainItemNotFound, keychain->Modify("Zelvo Test", "acct", "x"));

  ASSERT_EQ(kKeychainOk, keychain->Create("Zelvo Test", "acct", secret));
  ASSERT_EQ(kKeychainOk, keychain->Find("Zelvo Test", "acct", data));
  EXPECT_EQ(secret, data);
  // Another account of the same service is another item.
  EXPECT_EQ(kKeychainItemNotFound, keychain->Find("Zelvo Test", "acct2", data));

  ASSERT_EQ(kKeychainOk, keychain->Modify("Zelvo Test", "acct", std::string("\0", 1)));
  ASSERT_EQ(kKeychainOk, keychain->Find("Zelvo Test", "acct", data));
  EXPECT_EQ(std::string("\0", 1), data);
  // Creating again replaces the item.
  ASSERT_EQ(kKeychainOk, keychain->Create("Zelvo Test", "acct", "again"));
  ASSERT_EQ(kKeychainOk, keychain->Find("Zelvo Test", "acct", data));
  EXPECT_EQ("again", data);

  EXPECT_EQ(kKeychainOk, keychain->Lock());
  EXPECT_EQ(kKeychainOk, keychain->Delete("Zelvo Test", "acct"));
  EXPECT_EQ(kKeychainItemNotFound, keychain->Delete("Zelvo Test", "acct"));
  EXPECT_EQ(kKeychainItemNotFound, keychain->Find("Zelvo Test", "acct", data));
}

TEST(SecretServiceKeychainTest, NamesTheServiceCannotCarryAreRefused) {
  auto keychain = SecretServiceKeychain::Open(kBound);
  ASSERT_TRUE(keychain);
  std::string data;
  EXPECT_EQ(kKeychainParam, keychain->Find(std::string("a\0b", 3), "acct", data));
  EXPECT_EQ(kKeychainParam, keychain->Create("svc", "\xff\xfe", "x"));
}

TEST(SecretServiceKeychainTest, NoSessionBusNoKeychain) {
  ASSERT_TRUE(HasSessionBus());
  const testing_support::ScopedEnvironment noBus("DBUS_SESSION_BUS_ADDRESS", nullptr);
  const testing_support::ScopedEnvironment noRuntime("XDG_RUNTIME_DIR", nullptr);
  EXPECT_FALSE(HasSessionBus());
  EXPECT_FALSE(SecretServiceKeychain::Open(kBound));
}

}  // namespace
}  // namespace platform::keychain
