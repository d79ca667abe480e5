/*
 * Drives DataStorage over a fake keychain whose items, call log and scripted answers the tests set
 * and read directly. Items put in fake_ are what a storage finds, and scripted statuses are
 * answered in the order they were queued for an operation. Storage() builds a new object for each
 * operation, so the single unlock recovery is fresh each time while the items carry over. Time
 * comes from now_, which stands still unless a test moves it. Expectations cover the returned
 * status, the items left behind, the calls made and the log records.
 */
#include "identity/infra/data_storage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "tests/support/fake_keychain.h"
#include "tests/support/kor_recording_log_target.h"
#include "tests/support/test_host.h"

namespace zelvo::kor::internal {
namespace {

using testing_support::FakeKeychain;
namespace keychain = platform::keychain;

class DataStorageTest : public testing::Test {
 protected:
  // The lambda reads now_ through the fixture when it is called, so a storage sees time moved
  // during its own operation. The storage must not outlive the fixture.
  std::unique_ptr<DataStorage> Storage() {
    return std::make_unique<DataStorage>(fake_.Open(), [this] { return now_; });
  }

  const file_test::ScopedTestHost host_;
  const std::shared_ptr<testing_support::KorRecordingLogTarget> log_ =
      testing_support::KorRecordingLogTarget::Install();
  FakeKeychain fake_;
  std::chrono::steady_clock::time_point now_{};
};

// Each row puts one length at its limit or just past it: service 255, account 513, 64 attributes,
// 256 for a name or value. Service, account and data may not be empty.
TEST_F(DataStorageTest, ValidatorBoundaries) {
  const StorageAttributes none;
  struct Case {
    size_t service, account;
    size_t attributes, name, value;
    size_t data;
    SecureStorageStatus status;
  };
  // The row with 64 attributes also shows that a long encoded text is accepted: each pair takes
  // 256 + 1 + 256 = 513 characters, and with 63 separators that makes 32895. Its pairs are all
  // identical, so repeated names are allowed.
  const Case cases[] = {
      {255, 10, 0, 0, 0, 1, kSecureStorageSuccess},
      {256, 10, 0, 0, 0, 1, kSecureStorageInvalidParameter},
      {0, 10, 0, 0, 0, 1, kSecureStorageInvalidParameter},
      {10, 513, 0, 0, 0, 1, kSecureStorageSuccess},
      {10, 514, 0, 0, 0, 1, kSecureStorageInvalidParameter},
      {10, 0, 0, 0, 0, 1, kSecureStorageInvalidParameter},
      {10, 10, 0, 0, 0, 0, kSecureStorageInvalidParameter},
      {10, 10, 64, 256, 256, 1, kSecureStorageSuccess},
      {10, 10, 65, 1, 1, 1, kSecureStorageInvalidParameter},
      {10, 10, 1, 257, 1, 1, kSecureStorageInvalidParameter},
      {10, 10, 1, 1, 257, 1, kSecureStorageInvalidParameter},
  };
  for (const Case& test : cases) {
    // Starts each row empty, so that the check after the save speaks for this row alone.
    fake_.items.clear();
    const StorageAttributes attributes(test.attributes, {std::string(test.name, 'n'),
                                                         std::string(test.value, 'v')});
    const std::string service(test.service, 's');
    const std::string account(test.account, 'a');
    // Rows without attributes pass null, so the 513-character account needs no room for the longer
    // name of an attribute item.
    EXPECT_EQ(test.status,
              Storage()->SaveUserItem(service, account, std::string(test.data, 'd'),
                                      test.attributes > 0 ? &attributes : nullptr))
        << test.service << " " << test.account << " " << test.attributes << " " << test.name
        << " " << test.value << " " << test.data;
    // A refused save must leave no item at all, not even the main one when just the attributes are
    // bad.
    EXPECT_EQ(test.status == kSecureStorageSuccess, !fake_.items.empty());
  }
  // Reading and deleting apply the same limits as saving, with 256 and 514 the first lengths
  // refused.
  std::string data;
  EXPECT_EQ(kSecureStorageInvalidParameter,
            Storage()->GetUserItem(std::string(256, 's'), "a", data, nullptr));
  EXPECT_EQ(kSecureStorageInvalidParameter, Storage()->DeleteUserItem("s", std::string(514, 'a')));
  EXPECT_TRUE(log_->Contains("ValidateDataKey failed: key size not valid."));
}

TEST_F(DataStorageTest, AttributesRideInAnItemBeside) {
  // The space in the first name and the empty value of the second are the two cases that do not
  // survive the round trip unchanged.
  const StorageAttributes attributes = {{"a b", "1"}, {"k", ""}};
  ASSERT_EQ(kSecureStorageSuccess, Storage()->SaveUserItem("svc", "acct", "data", &attributes));
  // The space is written as a plus, and an empty value keeps its equals sign. The inner
  // parentheses stop the macro from splitting its arguments at the commas inside the braces.
  EXPECT_EQ("a+b=1&k=", (fake_.items[{"svc", "acct{|}ATTRIBUTES"}]));
  std::string data;
  StorageAttributes read = {{"earlier", "pair"}};
  ASSERT_EQ(kSecureStorageSuccess, Storage()->GetUserItem("svc", "acct", data, &read));
  EXPECT_EQ("data", data);
  // Appended as the query-string reader finds them: nothing is decoded, and a pair with an empty
  // value does not come back.
  EXPECT_EQ((StorageAttributes{{"earlier", "pair"}, {"a+b", "1"}}), read);

  const StorageAttributes empty;
  ASSERT_EQ(kSecureStorageSuccess, Storage()->SaveUserItem("svc", "other", "data", &empty));
  EXPECT_EQ("", (fake_.items[{"svc", "other{|}ATTRIBUTES"}]));
}

// An attribute item's account is the item's account plus the 13 characters of {|}ATTRIBUTES, and
// that name must also fit in 513. So 500 is the longest account that can carry attributes: 500 +
// 13 = 513, while 501 + 13 = 514.
TEST_F(DataStorageTest, AccountTooLongForItsAttributeItemLeavesNothing) {
  const StorageAttributes attributes = {{"k", "v"}};
  // 501 is the first length that fails. 513 is valid for an item by itself and fails here just
  // because of the suffix.
  for (size_t length : {size_t{501}, size_t{513}}) {
    EXPECT_EQ(kSecureStorageInvalidParameter,
              Storage()->SaveUserItem("svc", std::string(length, 'a'), "data", &attributes))
        << length;
    EXPECT_TRUE(fake_.items.empty()) << length;
  }
  EXPECT_TRUE(log_->Contains("SaveToStorage: Invalid Storage Data"));
  EXPECT_EQ(kSecureStorageSuccess,
            Storage()->SaveUserItem("svc", std::string(500, 'a'), "data", &attributes));
  // The item and its attribute item.
  EXPECT_EQ(2u, fake_.items.size());
}

TEST_F(DataStorageTest, FailedAttributeWriteRemovesTheItem) {
  const StorageAttributes attributes = {{"k", "v"}};
  // With the item already present its own write is a modify, which leaves the scripted create
  // failure to the attribute item.
  fake_.items[{"svc", "acct"}] = "old";
  fake_.Script(FakeKeychain::Op::kCreate, -25312);  // the attribute item's
  EXPECT_EQ(kSecureStorageInsufficientStorage,
            Storage()->SaveUserItem("svc", "acct", "new", &attributes));
  EXPECT_EQ(1u, fake_.calls.count("modify svc|acct"));
  // The item is deleted, not put back: after a failed attribute write the earlier value "old" is
  // gone as well as the new one.
  EXPECT_TRUE(fake_.items.empty());
}

TEST_F(DataStorageTest, MissingItemIsQuietAndDeleteStillClearsAStrayAttributeItem) {
  std::string data = "kept";
  StorageAttributes attributes;
  EXPECT_EQ(kSecureStorageItemNotFound, Storage()->GetUserItem("svc", "acct", data, &attributes));
  EXPECT_EQ("kept", data);
  EXPECT_TRUE(attributes.empty());
  // A missing item is an ordinary answer, so it must not fill the log.
  EXPECT_TRUE(log_->Records().empty());

  // An attribute item with no main item beside it. Delete has to go on to it after the main item
  // is not found, and still report the main item's status.
  fake_.items[{"svc", "acct{|}ATTRIBUTES"}] = "k=v";
  EXPECT_EQ(kSecureStorageItemNotFound, Storage()->DeleteUserItem("svc", "acct"));
  EXPECT_TRUE(fake_.items.empty());
}

TEST_F(DataStorageTest, SavingOverAnItemModifiesItInPlace) {
  ASSERT_EQ(kSecureStorageSuccess, Storage()->SaveUserItem("svc", "acct", "one", nullptr));
  // Drops the first save's create, so the counts below belong to the second save.
  fake_.calls.clear();
  ASSERT_EQ(kSecureStorageSuccess, Storage()->SaveUserItem("svc", "acct", "two", nullptr));
  EXPECT_EQ(1u, fake_.calls.count("modify svc|acct"));
  EXPECT_EQ(0u, fake_.calls.count("create svc|acct"));
  EXPECT_EQ("two", (fake_.items[{"svc", "acct"}]));
  // The same message is logged for a modify as for a create, hence two records for one created
  // item.
  size_t notes = 0;
  for (const auto& record : log_->Records()) {
    if (record.message == "SaveToStorageImpl: New note created") ++notes;
  }
  EXPECT_EQ(2u, notes);
}

// A modify answered with duplicate falls back to deleting the item and creating it again. That
// fallback runs once: a second duplicate, from the create, ends the save with the other-error
// status.
TEST_F(DataStorageTest, DuplicateAnswerIsDeletedAndWrittenOnce) {
  fake_.items[{"svc", "acct"}] = "old";
  fake_.Script(FakeKeychain::Op::kModify, keychain::kKeychainDuplicateItem);
  EXPECT_EQ(kSecureStorageSuccess, Storage()->SaveUserItem("svc", "acct", "new", nullptr));
  EXPECT_EQ(1u, fake_.calls.count("delete svc|acct"));
  EXPECT_EQ(1u, fake_.calls.count("create svc|acct"));
  EXPECT_EQ("new", (fake_.items[{"svc", "acct"}]));

  // The item exists again from the first half, so this save also starts with a modify. Counts of
  // one delete and one create prove there is no loop.
  fake_.calls.clear();
  fake_.Script(FakeKeychain::Op::kModify, keychain::kKeychainDuplicateItem);
  fake_.Script(FakeKeychain::Op::kCreate, keychain::kKeychainDuplicateItem);
  EXPECT_EQ(kSecureStorageOtherError, Storage()->SaveUserItem("svc", "acct", "newer", nullptr));
  EXPECT_EQ(1u, fake_.calls.count("delete svc|acct"));
  EXPECT_EQ(1u, fake_.calls.count("create svc|acct"));
}

// A denied search is repeated after a lock and unlock if it took less than 500 ms. At 499 the
// second search succeeds, at 500 the denial stands with no lock, and a second denial is final.
TEST_F(DataStorageTest, QuickAccessDeniedSearchIsRetriedOnceAfterUnlocking) {
  struct Case {
    std::chrono::milliseconds searchTime;
    int denials;
    SecureStorageStatus status;
    size_t locks;
  };
  const Case cases[] = {
      {std::chrono::milliseconds(499), 1, kSecureStorageSuccess, 1},
      {std::chrono::milliseconds(500), 1, kSecureStorageAccessDenied, 0},
      {std::chrono::milliseconds(0), 2, kSecureStorageAccessDenied, 1},
  };
  fake_.items[{"svc", "acct"}] = "secret";
  for (const Case& test : cases) {
    fake_.calls.clear();
    // Moves the clock inside the search, so the time the storage measures around it is exactly
    // searchTime.
    fake_.duringFind = [&] { now_ += test.searchTime; };
    // Every row uses up all the denials it queues, so none leaks into the next row.
    for (int i = 0; i < test.denials; ++i) {
      fake_.Script(FakeKeychain::Op::kFind, keychain::kKeychainAuthFailed);
    }
    std::string data;
    EXPECT_EQ(test.status, Storage()->GetUserItem("svc", "acct", data, nullptr))
        << test.searchTime.count();
    EXPECT_EQ(test.locks, fake_.calls.count("lock")) << test.searchTime.count();
    // Success takes one denied search and one good one. Otherwise every search made was denied, so
    // the count equals the denials: 1 for the 500 ms row, 2 for the last.
    EXPECT_EQ(test.status == kSecureStorageSuccess ? 2u : size_t(test.denials),
              fake_.calls.count("find svc|acct"))
        << test.searchTime.count();
  }
  EXPECT_TRUE(log_->Contains(
      "GetItemFromStorageImpl: Not trying to unlock keychain again since the time difference is "
      "500"));
}

// The clock stands still, so the denial counts as quick and recovery starts. The third unlock is
// the one whose answer decides; as it is canceled, no second search is made and the first denial
// is returned.
TEST_F(DataStorageTest, FailedUnlockKeepsAccessDenied) {
  fake_.items[{"svc", "acct"}] = "secret";
  fake_.Script(FakeKeychain::Op::kFind, keychain::kKeychainAuthFailed);
  fake_.Script(FakeKeychain::Op::kUnlock, keychain::kKeychainOk);  // the handle's own unlock
  fake_.Script(FakeKeychain::Op::kUnlock, keychain::kKeychainOk);  // the retry's handle
  fake_.Script(FakeKeychain::Op::kUnlock, keychain::kKeychainUserCanceled);
  std::string data;
  EXPECT_EQ(kSecureStorageAccessDenied, Storage()->GetUserItem("svc", "acct", data, nullptr));
  EXPECT_EQ(1u, fake_.calls.count("find svc|acct"));
}

TEST_F(DataStorageTest, KeychainStatusTable) {
  struct Row {
    keychain::KeychainStatus error;
    SecureStorageStatus status;
    bool logged;
  };
  // Codes match one by one, not by range: -67764 is an invalid parameter while its neighbour
  // -67763 is an other error. Just 0 and -25300 go unlogged.
  const Row rows[] = {
      {0, kSecureStorageSuccess, false},
      {-67767, kSecureStorageInvalidParameter, true},
      {-67764, kSecureStorageInvalidParameter, true},
      {-67763, kSecureStorageOtherError, true},
      {-909, kSecureStorageInvalidParameter, true},
      {-50, kSecureStorageInvalidParameter, true},
      {-67735, kSecureStorageInsufficientMemory, true},
      {-67597, kSecureStorageInsufficientMemory, true},
      {-34, kSecureStorageInsufficientMemory, true},
      {-67726, kSecureStorageAccessDenied, true},
      {-25293, kSecureStorageAccessDenied, true},
      {-25292, kSecureStorageAccessDenied, true},
      {-128, kSecureStorageAccessDenied, true},
      {-61, kSecureStorageAccessDenied, true},
      {-67594, kSecureStorageDataConversionError, true},
      {-25316, kSecureStorageDataRetrievalError, true},
      {-25317, kSecureStorageDataRetrievalError, true},
      {-25312, kSecureStorageInsufficientStorage, true},
      {-25301, kSecureStorageInsufficientStorage, true},
      {-25306, kSecureStorageItemNotFound, true},
      {-25303, kSecureStorageItemNotFound, true},
      {-25300, kSecureStorageItemNotFound, false},
      {-25299, kSecureStorageOtherError, true},
      {-25307, kSecureStorageOtherError, true},
      {1, kSecureStorageOtherError, true},
  };
  for (const Row& row : rows) {
    // Records pile up over the rows, so logging is judged by growth.
    const size_t before = log_->Records().size();
    EXPECT_EQ(row.status, DataStorage::MapOSErrorToSecureStorageError(row.error)) << row.error;
    EXPECT_EQ(row.logged, log_->Records().size() > before) << row.error;
  }
  EXPECT_TRUE(log_->Contains(
      "MapOSErrorToSecureStorageError: Error occurred in data storage, error returned : -25299"));
}

// The system domain is refused even though the fake keychain is there, and a null keychain gives
// the same status for the user domain.
TEST_F(DataStorageTest, SystemDomainAndAMissingKeychainAnswerOtherError) {
  std::string data;
  EXPECT_EQ(kSecureStorageOtherError, Storage()->SaveSystemItem("svc", "acct", "x", nullptr));
  EXPECT_EQ(kSecureStorageOtherError, Storage()->GetSystemItem("svc", "acct", data, nullptr));
  EXPECT_EQ(kSecureStorageOtherError, Storage()->DeleteSystemItem("svc", "acct"));
  EXPECT_TRUE(fake_.items.empty());
  DataStorage none(nullptr);
  EXPECT_EQ(kSecureStorageOtherError, none.SaveUserItem("svc", "acct", "x", nullptr));
  EXPECT_EQ(kSecureStorageOtherError, none.GetUserItem("svc", "acct", data, nullptr));
}

}  // namespace
}  // namespace zelvo::kor::internal
