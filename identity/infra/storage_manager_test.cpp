/*
 * Runs StorageManager against a fake keychain whose item map and call list the tests inspect,
 * which shows both what was stored and whether the keychain was touched. The proxy tests use a new
 * manager for each call, so a pair that carries over comes from the process-wide copy or the
 * fake's items. That copy outlives the fixtures: the test that fills it by loading needs it empty
 * at its start, as the deletion test before it leaves it. The last two tests go through Create
 * instead, one of them in a forked child without root rights.
 */
#include "identity/infra/storage_manager.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/support/fake_keychain.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_host.h"

namespace zelvo::kor::internal {
namespace {

using testing_support::FakeKeychain;
using Items = std::map<FakeKeychain::ItemName, std::string>;

// The opener hands out backends of the one `fake_` and counts its calls, so items survive from one
// operation's storage object to the next.
class StorageManagerTest : public testing::Test {
 protected:
  StorageManager Manager(int32_t environment = 5) {
    // The lambda keeps `this`, so a manager must not outlive its test.
    return StorageManager(false, environment, [this] {
      ++opened_;
      return fake_.Open();
    });
  }

  const file_test::ScopedTestHost host_;
  FakeKeychain fake_;
  int opened_ = 0;
};

TEST_F(StorageManagerTest, ItemNamesPerEnvironment) {
  struct Case {
    int32_t environment;
    const char* principal;
    const char* profile;
  };
  const Case cases[] = {
      {5, "Zelvo User Info", "Zelvo Profile Info"},
      {2, "Zelvo User Info (STG)", "Zelvo Profile Info (STG)"},
      {1, "Zelvo User Info (STG)", "Zelvo Profile Info"},
  };
  for (const Case& test : cases) {
    // The comparison below covers the whole map, so leftovers of the previous case would fail it,
    // as would an extra item written by a save.
    fake_.items.clear();
    StorageManager manager = Manager(test.environment);
    ASSERT_EQ(kSecureStorageSuccess, manager.SavePrincipalItem("principal"));
    ASSERT_EQ(kSecureStorageSuccess, manager.SaveProfileInfoItem("profile"));
    ASSERT_EQ(kSecureStorageSuccess, manager.SaveUserOSInfo("os"));
    EXPECT_EQ((Items{{{test.principal, "User DT"}, "principal"},
                     {{test.profile, "User Profile"}, "profile"},
                     {{"Zelvo User OS Info", "User OS Info"}, "os"}}),
              fake_.items)
        << test.environment;
    std::string data;
    EXPECT_EQ(kSecureStorageSuccess, manager.GetPrincipalItem(data));
    EXPECT_EQ("principal", data);
    EXPECT_EQ(kSecureStorageSuccess, manager.RemovePrincipalItem(true));
    EXPECT_EQ(kSecureStorageSuccess, manager.RemoveProfileInfoItem());
    EXPECT_EQ(kSecureStorageSuccess, manager.DeleteUserOSInfo());
    EXPECT_TRUE(fake_.items.empty());
  }
}

TEST_F(StorageManagerTest, MissingItemsAndEmptyTexts) {
  StorageManager manager = Manager();
  std::string principal = "kept";
  EXPECT_EQ(kSecureStorageItemNotFound, manager.GetPrincipalItem(principal));
  EXPECT_EQ("kept", principal);
  std::string profile = "dropped";
  EXPECT_EQ(kSecureStorageItemNotFound, manager.GetProfileInfoItem(profile));
  EXPECT_EQ("", profile);

  // The two reads above opened the keychain; counting restarts so that 0 proves the refusals come
  // before any open.
  opened_ = 0;
  EXPECT_EQ(kSecureStorageInvalidParameter, manager.SavePrincipalItem(""));
  EXPECT_EQ(kSecureStorageInvalidParameter, manager.SaveUserOSInfo(""));
  EXPECT_EQ(0, opened_);
  // Stands after the count because this refusal comes only once a keychain is open.
  EXPECT_EQ(kSecureStorageInvalidParameter, manager.SaveProfileInfoItem(""));
}

TEST_F(StorageManagerTest, NoKeychainIsStorageMissing) {
  StorageManager manager(false, 5, [] { return nullptr; });
  std::string data = "kept";
  EXPECT_EQ(kSecureStorageMissing, manager.SavePrincipalItem("x"));
  EXPECT_EQ(kSecureStorageMissing, manager.GetPrincipalItem(data));
  EXPECT_EQ(kSecureStorageMissing, manager.RemoveProfileInfoItem());
  // The pair enters the process-wide copy before the missing storage is reported.
  EXPECT_EQ(kSecureStorageMissing, manager.SaveProxyCredentials("user", "pw", true));
  EXPECT_EQ("kept", data);
}

TEST_F(StorageManagerTest, ProxyCredentialsNotPersistedStayInTheProcess) {
  // Save and load use two separate managers, and neither the opener nor the fake is reached, so
  // the pair can only have travelled through the copy.
  EXPECT_EQ(kSecureStorageSuccess, Manager().SaveProxyCredentials("user", "pw", false));
  EXPECT_TRUE(fake_.calls.entries().empty());
  std::string user, password;
  EXPECT_EQ(kSecureStorageSuccess, Manager().LoadProxyCredentials(user, password));
  EXPECT_EQ("user", user);
  EXPECT_EQ("pw", password);
  EXPECT_TRUE(fake_.calls.entries().empty());
  EXPECT_EQ(0, opened_);
}

TEST_F(StorageManagerTest, EmptyPasswordIsRefusedAndTheOldOneKept) {
  ASSERT_EQ(kSecureStorageSuccess, Manager().SaveProxyCredentials("user", "old", true));
  // The name is written before the empty password is refused, so the items now pair "other" with
  // "old", while the copy holds "other" with an empty password.
  EXPECT_EQ(kSecureStorageInvalidParameter, Manager().SaveProxyCredentials("other", "", true));
  EXPECT_EQ("other", (fake_.items[{"Zelvo Proxy Username", "Username"}]));
  EXPECT_EQ("old", (fake_.items[{"Zelvo Proxy Password", "Password"}]));
  std::string user, password = "x";
  EXPECT_EQ(kSecureStorageSuccess, Manager().LoadProxyCredentials(user, password));
  EXPECT_EQ("other", user);
  EXPECT_EQ("", password);
}

TEST_F(StorageManagerTest, EmptyUserNameDeletesBothItemsAndTheCopy) {
  ASSERT_EQ(kSecureStorageSuccess, Manager().SaveProxyCredentials("user", "pw", true));
  EXPECT_EQ(kSecureStorageSuccess, Manager().SaveProxyCredentials("", "ignored", true));
  EXPECT_TRUE(fake_.items.empty());
  std::string user, password;
  EXPECT_EQ(kSecureStorageItemNotFound, Manager().LoadProxyCredentials(user, password));

  // Without the user-name item the password item stays.
  fake_.items[{"Zelvo Proxy Password", "Password"}] = "pw";
  EXPECT_EQ(kSecureStorageItemNotFound, Manager().SaveProxyCredentials("", "", true));
  EXPECT_EQ(1u, fake_.items.size());
}

TEST_F(StorageManagerTest, LoadFillsTheCopyOnlyWhenBothItemsWereRead) {
  fake_.items[{"Zelvo Proxy Username", "Username"}] = "user";
  std::string user, password = "kept";
  // The name is read into `user` before the password is found missing, and the copy stays empty;
  // were it filled here, the next load would not fetch "pw".
  EXPECT_EQ(kSecureStorageItemNotFound, Manager().LoadProxyCredentials(user, password));
  EXPECT_EQ("user", user);
  EXPECT_EQ("kept", password);

  fake_.items[{"Zelvo Proxy Password", "Password"}] = "pw";
  user.clear();
  password.clear();
  EXPECT_EQ(kSecureStorageSuccess, Manager().LoadProxyCredentials(user, password));
  EXPECT_EQ("pw", password);
  // With the items gone, the last load can succeed from the copy alone.
  fake_.items.clear();
  fake_.calls.clear();
  user.clear();
  password.clear();
  EXPECT_EQ(kSecureStorageSuccess, Manager().LoadProxyCredentials(user, password));
  EXPECT_EQ("user", user);
  EXPECT_EQ("pw", password);
  EXPECT_TRUE(fake_.calls.entries().empty());
}

TEST_F(StorageManagerTest, UserProcessWithoutASecretServiceWritesNothing) {
  if (!file_test::RunningAsRoot()) GTEST_SKIP() << "needs root to become another user";
  // Set before the fork, so the child inherits an environment without a session bus.
  const testing_support::ScopedEnvironment noBus("DBUS_SESSION_BUS_ADDRESS", nullptr);
  const testing_support::ScopedEnvironment noRuntime("XDG_RUNTIME_DIR", nullptr);
  const pid_t child = fork();
  ASSERT_NE(-1, child);
  if (child == 0) {
    // The group changes first, since a process that has given up root may no longer change it. The
    // child reports by exit code: 2 for a failed switch, 1 for a wrong status, 0 for the expected
    // one. _exit keeps it from running the exit handlers it inherited from the parent.
    if (setgid(file_test::kOtherGid) != 0 || setuid(file_test::kOtherUid) != 0) _exit(2);
    auto manager = StorageManager::Create(false, 1);
    _exit(manager && manager->SavePrincipalItem("principal") == kSecureStorageMissing ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  // The parent checks this and is still root, so the failure means an absent folder and not one
  // closed to the caller.
  EXPECT_NE(0, access((host_.root() + "/Library/Application Support/Zelvo/Keychain").c_str(),
                      F_OK));
}

TEST_F(StorageManagerTest, CreateTakesTheSelectedEnvironment) {
  const testing_support::ScopedEnvironment stage("KOR_ENVIRONMENT", "stg");
  EXPECT_EQ(2, StorageManager::Create(false)->environment());
  const testing_support::ScopedEnvironment none("KOR_ENVIRONMENT", nullptr);
  EXPECT_EQ(5, StorageManager::Create(false)->environment());
}

}  // namespace
}  // namespace zelvo::kor::internal
