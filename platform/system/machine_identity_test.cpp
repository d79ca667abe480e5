#include "platform/system/machine_identity.h"

#include <gtest/gtest.h>

#include "platform/system/host_facts_fake.h"

namespace platform {
namespace {

TEST(MachineIdentityTest, SerialFromMachineIdElseDbusCopy) {
  FakeHostFacts host;
  std::string serial = "kept";
  EXPECT_FALSE(ReadMachineSerialNumber(host, serial));
  EXPECT_EQ("kept", serial);

  host.SetFile("/etc/machine-id", " \n");
  host.SetFile("/var/lib/dbus/machine-id", "dbus0123\n");
  ASSERT_TRUE(ReadMachineSerialNumber(host, serial));
  EXPECT_EQ("dbus0123", serial);

  host.SetFile("/etc/machine-id", "etc4567\n");
  ASSERT_TRUE(ReadMachineSerialNumber(host, serial));
  EXPECT_EQ("etc4567", serial);
}

TEST(MachineIdentityTest, DisplayNameFromMachineInfoElseHostName) {
  FakeHostFacts host;
  std::string name = "kept";
  EXPECT_FALSE(ReadMachineDisplayName(host, name));
  EXPECT_EQ("kept", name);

  host.SetFile("/proc/sys/kernel/hostname", "box7\n");
  host.SetFile("/etc/machine-info", "CHASSIS=laptop\nPRETTY_HOSTNAME=\n");
  ASSERT_TRUE(ReadMachineDisplayName(host, name));
  EXPECT_EQ("box7", name);

  host.SetFile("/etc/machine-info", "CHASSIS=laptop\nPRETTY_HOSTNAME=\"Ann's Laptop\"\n");
  ASSERT_TRUE(ReadMachineDisplayName(host, name));
  EXPECT_EQ("Ann's Laptop", name);
}

}  // namespace
}  // namespace platform
