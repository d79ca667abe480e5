/*
 * Checks the composed identifiers and their caching on a faked machine. The fixture injects the
 * serial and the console user, the provider or a decorator then computes a text, and the test
 * rebuilds the expected text from the same inputs with its own hash helper.
 */
#include "identity/infra/device_identifier.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "identity/infra/device_identifier_provider.h"
#include "identity/infra/text_encoding.h"
#include "platform/session/console_user.h"
#include "platform/system/host_facts.h"
#include "platform/system/host_facts_fake.h"

namespace zelvo::kor::internal {
namespace {

// As long as a real digest, so the combined text is 64 + 1 + 64 = 129 characters with a fallback
// too.
constexpr char kMachineFallback[] =
    "4f75e8c734996f6e52deb532a21db29aa7f7e0b23fed51b1cb125f1457f0999b";
constexpr char kUserFallback[] =
    "3ad1747827492be50a7a6d8156d438a8e942218c74a65b5c4a1c4a834056dd5f";

std::string Sha256(const std::string& text) {
  std::string hex;
  EXPECT_TRUE(GetHashHexString(kHashSha256, text, hex));
  return hex;
}

// A machine with an injected serial (none when empty) and console user (none when empty).
class DeviceIdentifierTest : public ::testing::Test {
 protected:
  void Install(const std::string& serial, const std::string& user) {
    // The line feed is not part of the identifier: the expected hashes are taken over the bare
    // serial.
    if (!serial.empty()) host_.SetFile("/etc/machine-id", serial + "\n");
    if (user.empty()) {
      platform::SetConsoleUserForTesting(std::nullopt);
    } else {
      platform::SetConsoleUserForTesting(platform::ConsoleUser{1000, 1000, user, "/home/x"});
    }
  }
  void TearDown() override { platform::ResetConsoleUserForTesting(); }

  platform::FakeHostFacts host_;
  // Declared after host_, which it refers to, so it is destroyed first.
  platform::ScopedHostFactsOverride installed_{host_};
};

TEST_F(DeviceIdentifierTest, KindsComposeMachineAndUser) {
  struct Case {
    const char* name;
    std::string serial;
    std::string user;
    std::string machineId;
    std::string userId;
  };
  const std::string machine = Sha256("serial-42");
  const Case cases[] = {
      {"serial and user", "serial-42", "ann", machine, Sha256("ann" + machine)},
      {"no serial", "", "ann", kMachineFallback, Sha256(std::string("ann") + kMachineFallback)},
      {"no console user", "serial-42", "", machine, kUserFallback},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Install with an empty serial writes no file, so without this reset the row "no serial" would
    // still find the serial of the row before.
    host_ = platform::FakeHostFacts();
    Install(test.serial, test.user);
    // A provider of its own for each row: a shared one would answer from its map with the texts of
    // the first row.
    DeviceIdentifierProvider provider;
    std::string id;
    ASSERT_EQ(0, provider.GetDeviceId(kDeviceIdMachine, id));
    EXPECT_EQ(test.machineId, id);
    ASSERT_EQ(0, provider.GetDeviceId(kDeviceIdMachineAndUser, id));
    EXPECT_EQ(test.machineId + "." + test.userId, id);
    EXPECT_EQ(129u, id.size());
    ASSERT_EQ(0, provider.GetDeviceId(kDeviceIdVdi, id));
    EXPECT_EQ(test.userId, id);
    // 7 is no named kind and takes the default branch of the chain selection, which gives the
    // machine identifier alone.
    ASSERT_EQ(0, provider.GetDeviceId(7, id));
    EXPECT_EQ(test.machineId, id);
  }
}

TEST_F(DeviceIdentifierTest, ProviderKeepsWhatItComputed) {
  Install("first-serial", "ann");
  DeviceIdentifierProvider provider;
  std::string first;
  ASSERT_EQ(0, provider.GetDeviceId(7, first));
  host_.SetFile("/etc/machine-id", "second-serial\n");
  std::string again;
  ASSERT_EQ(0, provider.GetDeviceId(7, again));
  EXPECT_EQ(first, again);
  // Kind 0 was not asked before, so it sees the new serial.
  ASSERT_EQ(0, provider.GetDeviceId(kDeviceIdMachine, again));
  EXPECT_EQ(Sha256("second-serial"), again);
}

TEST_F(DeviceIdentifierTest, CompareAgainstOwnAndOtherText) {
  Install("serial-42", "ann");
  auto decorator = DeviceIdentifierForDevice::Create(DeviceIdentifierImpl::Create());
  bool equal = false;
  EXPECT_EQ(0, decorator->Compare(Sha256("serial-42"), equal));
  EXPECT_TRUE(equal);
  EXPECT_EQ(1, decorator->Compare("other", equal));
  EXPECT_FALSE(equal);

  auto impl = DeviceIdentifierImpl::Create();
  // Starts as true to show that a failed comparison sets it to false. The empty text does not
  // count as equal here, although GetId below gives exactly that text.
  equal = true;
  EXPECT_EQ(1, impl->Compare("", equal));
  EXPECT_FALSE(equal);
  std::string id = "kept";
  EXPECT_EQ(0, impl->GetId(id));
  EXPECT_EQ("", id);
}

}  // namespace
}  // namespace zelvo::kor::internal
