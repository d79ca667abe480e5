/*
 * Runs the file store against a real temporary folder, as root, and checks both the status codes
 * and what is left on disk. Several tests change modes, links or content behind the back of an
 * open store; that works because the store checks the folder and reads the file again on each
 * operation. One test forks to try the same store without root's rights, and the last goes through
 * OpenUserKeychain instead of opening the store directly.
 */
#include "platform/keychain/root_file_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/support/file_test_folder.h"
#include "tests/support/scoped_environment.h"

namespace platform::keychain {
namespace {

class RootFileStoreTest : public testing::Test {
 protected:
  // A skip in SetUp also keeps the test body from running, so the bodies can rely on root's
  // rights.
  void SetUp() override {
    if (!file_test::RunningAsRoot()) GTEST_SKIP() << "the store serves root only";
  }

  // Declared before folder_, whose initialiser uses it; members are initialised in order of
  // declaration.
  file_test::TempFolder temp_;
  const std::string folder_ = temp_ / "Keychain";
};

TEST_F(RootFileStoreTest, ItemsRoundTripWithTheirBytes) {
  // The explicit length keeps the bytes after the NUL, and 0xff is never valid UTF-8, so this
  // fails if data is handled as text anywhere on the way.
  const std::string secret("a\0b\xff", 4);
  {
    auto store = RootFileStore::Open(folder_);
    ASSERT_TRUE(store);
    EXPECT_EQ(kKeychainOk, store->Create("svc", "acct", secret));
    EXPECT_EQ(kKeychainDuplicateItem, store->Create("svc", "acct", "other"));
    EXPECT_EQ(kKeychainOk, store->Create("svc", "acct2", "second"));
    EXPECT_EQ(kKeychainItemNotFound, store->Modify("svc", "missing", "x"));
  }
  // A second object can know the items only from the file, so this shows that they were saved.
  auto store = RootFileStore::Open(folder_);
  ASSERT_TRUE(store);
  // The preset value shows that a failed Find leaves the output alone.
  std::string data = "kept";
  EXPECT_EQ(kKeychainItemNotFound, store->Find("svc", "missing", data));
  EXPECT_EQ("kept", data);
  ASSERT_EQ(kKeychainOk, store->Find("svc", "acct", data));
  EXPECT_EQ(secret, data);
  EXPECT_EQ(kKeychainOk, store->Modify("svc", "acct", "new"));
  ASSERT_EQ(kKeychainOk, store->Find("svc", "acct", data));
  EXPECT_EQ("new", data);
  EXPECT_EQ(kKeychainOk, store->Delete("svc", "acct"));
  EXPECT_EQ(kKeychainItemNotFound, store->Delete("svc", "acct"));
  ASSERT_EQ(kKeychainOk, store->Find("svc", "acct2", data));
  EXPECT_EQ("second", data);

  const struct stat folder = file_test::LinkStatus(folder_);
  EXPECT_EQ(0u, folder.st_uid);
  EXPECT_EQ(0700u, folder.st_mode & 07777);
  const struct stat items = file_test::LinkStatus(folder_ + "/items");
  EXPECT_TRUE(S_ISREG(items.st_mode));
  EXPECT_EQ(0600u, items.st_mode & 07777);
  EXPECT_FALSE(file_test::IsLink(folder_ + "/items.new"));
  EXPECT_NE(0, access((folder_ + "/items.new").c_str(), F_OK));
}

TEST_F(RootFileStoreTest, PlantedLinksAndLooseModesAreRefused) {
  auto store = RootFileStore::Open(folder_);
  ASSERT_TRUE(store);
  ASSERT_EQ(kKeychainOk, store->Create("svc", "acct", "secret"));
  const std::string items = folder_ + "/items";
  std::string data;

  // 0640 & 077 is 040, so the group's read bit alone is enough for a refusal. Create fails as well
  // because it loads the old items before it writes.
  ASSERT_EQ(0, chmod(items.c_str(), 0640));
  EXPECT_EQ(kKeychainWritePermission, store->Find("svc", "acct", data));
  EXPECT_EQ(kKeychainWritePermission, store->Create("svc", "other", "x"));
  ASSERT_EQ(0, chmod(items.c_str(), 0600));

  ASSERT_EQ(0, rename(items.c_str(), (temp_ / "elsewhere").c_str()));
  ASSERT_EQ(0, symlink((temp_ / "elsewhere").c_str(), items.c_str()));
  EXPECT_EQ(kKeychainWritePermission, store->Find("svc", "acct", data));
  EXPECT_EQ(kKeychainWritePermission, store->Delete("svc", "acct"));
  // The link is still there because Delete failed while loading and never reached the rename that
  // would have replaced it.
  EXPECT_TRUE(file_test::IsLink(items));
  ASSERT_EQ(0, unlink(items.c_str()));

  // The same rule for the folder: 0750 leaves 050 under the mask, which stops both an open store
  // and a new Open.
  ASSERT_EQ(0, chmod(folder_.c_str(), 0750));
  EXPECT_EQ(kKeychainWritePermission, store->Find("svc", "acct", data));
  EXPECT_FALSE(RootFileStore::Open(folder_));
  ASSERT_EQ(0, chmod(folder_.c_str(), 0700));

  // The folder itself replaced by a link to a folder of root's.
  const std::string moved = temp_ / "moved";
  // The target still has the right owner and mode, so the refusal comes from the link itself.
  ASSERT_EQ(0, rename(folder_.c_str(), moved.c_str()));
  ASSERT_EQ(0, symlink(moved.c_str(), folder_.c_str()));
  EXPECT_EQ(kKeychainWritePermission, store->Find("svc", "acct", data));
  EXPECT_FALSE(RootFileStore::Open(folder_));
}

TEST_F(RootFileStoreTest, DamagedFileIsADataError) {
  auto store = RootFileStore::Open(folder_);
  ASSERT_TRUE(store);
  ASSERT_EQ(kKeychainOk, store->Create("svc", "acct", "secret"));
  // The 20 bytes are the 13 of the header, a length of 9 in four bytes, and just three bytes of
  // content, so reading the first field fails. Create must fail too, or it would replace the
  // damaged file with one holding only its own item.
  file_test::WriteFile(folder_ + "/items", std::string("ZOVKEYCHAIN1\n\0\0\0\x09svc", 20));
  std::string data;
  EXPECT_EQ(kKeychainDataNotAvailable, store->Find("svc", "acct", data));
  EXPECT_EQ(kKeychainDataNotAvailable, store->Create("svc", "other", "x"));
}

TEST_F(RootFileStoreTest, ProcessThatIsNotRootIsRefused) {
  auto store = RootFileStore::Open(folder_);
  ASSERT_TRUE(store);
  ASSERT_EQ(kKeychainOk, store->Create("svc", "acct", "secret"));
  const pid_t child = fork();
  ASSERT_NE(-1, child);
  if (child == 0) {
    // The group goes first, because after setuid the process no longer has the right to change it.
    // Exit code 2 tells a failed switch apart from a store that did not refuse, which gives 1.
    if (setgid(file_test::kOtherGid) != 0 || setuid(file_test::kOtherUid) != 0) _exit(2);
    std::string data;
    const bool refused = !RootFileStore::Open(folder_) &&
                         store->Find("svc", "acct", data) == kKeychainWritePermission &&
                         store->Create("svc", "mine", "x") == kKeychainWritePermission &&
                         data.empty();
    // _exit ends the child without running destructors or exit handlers, so cleanup of the shared
    // temporary folder is left to the parent.
    _exit(refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  // Looks from the parent, still root, to confirm that the child's Create left nothing behind.
  std::string data;
  EXPECT_EQ(kKeychainItemNotFound, store->Find("svc", "mine", data));
}

TEST_F(RootFileStoreTest, RootWithoutASessionBusUsesTheStore) {
  // Both variables have to go, since either one can make HasSessionBus report a bus.
  const testing_support::ScopedEnvironment noBus("DBUS_SESSION_BUS_ADDRESS", nullptr);
  const testing_support::ScopedEnvironment noRuntime("XDG_RUNTIME_DIR", nullptr);
  auto keychain = OpenUserKeychain(folder_);
  ASSERT_TRUE(keychain);
  EXPECT_NE(nullptr, dynamic_cast<RootFileStore*>(keychain.get()));
  EXPECT_EQ(kKeychainOk, keychain->Create("svc", "acct", "x"));
  EXPECT_EQ(kKeychainUnimplemented, keychain->Unlock());
}

}  // namespace
}  // namespace platform::keychain
