/*
 * Checks which source supplies the host's version and how its text becomes three numbers. Each
 * VersionCase fills a FakeHostFacts with up to three sources, and one parameterised test compares
 * the result with the expected parts. A separate test covers the failure path, where the caller's
 * value must survive.
 */
#include "platform/system/os_release.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "platform/system/host_facts_fake.h"

namespace platform {
namespace {

// A source set to nullopt is never given to the fake host, which differs from a file that is
// present but lacks a usable version.
struct VersionCase {
  const char* name;
  std::optional<std::string> etcOSRelease;
  std::optional<std::string> usrLibOSRelease;
  std::optional<std::string> kernelRelease;
  int64_t major;
  int64_t minor;
  int64_t patch;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const VersionCase& test, std::ostream* out) { *out << test.name; }

class OSReleaseTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(OSReleaseTest, ReadsVersionIDElseKernelRelease) {
  const VersionCase& test = GetParam();
  FakeHostFacts host;
  if (test.etcOSRelease) host.SetFile("/etc/os-release", *test.etcOSRelease);
  if (test.usrLibOSRelease) host.SetFile("/usr/lib/os-release", *test.usrLibOSRelease);
  if (test.kernelRelease) host.SetKernelNames(*test.kernelRelease, "x86_64");

  HostOSVersion version;
  // Stops the case here on failure, as the numbers below would then only be the defaults.
  ASSERT_TRUE(ReadHostOSVersion(host, version));
  EXPECT_EQ(version.major, test.major);
  EXPECT_EQ(version.minor, test.minor);
  EXPECT_EQ(version.patch, test.patch);
}

const char kDebian[] =
    "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
    "VERSION_ID=\"12\"\nVERSION=\"12 (bookworm)\"\nID=debian\n";

// MajorOnly supplies a kernel release too, so 12.0.0 proves that VERSION_ID wins over 6.1.0.
// NoVersionIDUsesKernel expects 6.1.0 and not 13, because a readable /etc file ends the search
// even without the key. The twenty nines of OverflowUsesKernel exceed the int64_t maximum of about
// 9.2e18. The case names become test names, so they must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Sources, OSReleaseTest,
    ::testing::Values(
        VersionCase{"MajorOnly", kDebian, std::nullopt, "6.1.0-18-amd64", 12, 0, 0},
        VersionCase{"LeadingZeroMinor", "ID=ubuntu\nVERSION_ID=\"22.04\"\n", std::nullopt,
                    std::nullopt, 22, 4, 0},
        VersionCase{"Unquoted", "VERSION_ID=11.2.3\n", std::nullopt, std::nullopt, 11, 2, 3},
        VersionCase{"SingleQuoted", "VERSION_ID='3.18.4'", std::nullopt, std::nullopt, 3, 18, 4},
        VersionCase{"FourPartsKeepThree", "VERSION_ID=\"1.2.3.4\"\n", std::nullopt,
                    std::nullopt, 1, 2, 3},
        VersionCase{"NoVersionIDUsesKernel", "ID=debian\nVERSION_CODENAME=trixie\n",
                    "VERSION_ID=\"13\"\n", "6.1.0-18-amd64", 6, 1, 0},
        VersionCase{"NotANumberUsesKernel", "VERSION_ID=rolling\n", std::nullopt,
                    "6.7.4-arch1-1", 6, 7, 4},
        VersionCase{"OverflowUsesKernel", "VERSION_ID=99999999999999999999\n", std::nullopt,
                    "6.18", 6, 18, 0},
        VersionCase{"VendorFileWhenEtcMissing", std::nullopt, "VERSION_ID=\"40\"\n",
                    std::nullopt, 40, 0, 0},
        VersionCase{"KernelOnly", std::nullopt, std::nullopt, "5.10.0-28-cloud-amd64", 5, 10,
                    0}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return info.param.name; });

// Both sources are present but neither starts with a digit. The starting 7, 8, 9 differ from the
// defaults, so a reset to zero would show up as well as a partial write.
TEST(OSReleaseFailureTest, NoSourceLeavesVersionUnchanged) {
  FakeHostFacts host;
  host.SetFile("/etc/os-release", "VERSION_ID=\"\"\n");
  host.SetKernelNames("unknown", "x86_64");
  HostOSVersion version{7, 8, 9};
  EXPECT_FALSE(ReadHostOSVersion(host, version));
  EXPECT_EQ(version.major, 7);
  EXPECT_EQ(version.minor, 8);
  EXPECT_EQ(version.patch, 9);
}

}  // namespace
}  // namespace platform
