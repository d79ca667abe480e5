/*
 * Checks the system facts with fake hosts that offer only the sources a test gives them. The fake
 * is filled and then installed for the length of a scope, and the functions under test read it
 * through the current host facts. Comparing and formatting versions need no host and are tested
 * with plain values. The failure tests start from recognizable values to show what a failed call
 * leaves behind.
 */
#include "foundation/system/os_facts.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include "platform/system/host_facts.h"
#include "platform/system/host_facts_fake.h"

namespace {

struct CompareCase {
  OSVersion a;
  OSVersion b;
  int32_t expected;
};

TEST(OSFactsTest, CompareOSVersionDecidesOnTheFirstDifferentNumber) {
  // The pair 10.12.0 and 10.9.5 would come out the other way round if compared as text. In 12.0.0
  // against 11.6.9 the major settles it, whatever follows.
  const CompareCase cases[] = {
      {{10, 15, 7}, {11, 0, 0}, -1}, {{12, 0, 0}, {11, 6, 9}, 1},   {{11, 2, 3}, {11, 2, 3}, 0},
      {{10, 12, 0}, {10, 9, 5}, 1},  {{11, 2, 3}, {11, 2, 4}, -1},  {{-1, 0, 0}, {0, 0, 0}, -1},
  };
  for (const CompareCase& test : cases) {
    EXPECT_EQ(CompareOSVersion(test.a, test.b), test.expected)
        << test.a.major << "." << test.a.minor << "." << test.a.patch << " vs " << test.b.major
        << "." << test.b.minor << "." << test.b.patch;
  }
}

TEST(OSFactsTest, VersionAndNameTexts) {
  std::string text;
  ASSERT_TRUE(GetOSVersionStringFromOSVersion({11, 2, 3}, text));
  EXPECT_EQ(text, "11.2.3");
  ASSERT_TRUE(GetCurrentOSName({11, 2, 3}, text));
  EXPECT_EQ(text, "Mac OS 11.2.3");
  // 12345678901 does not fit in 32 bits, so this shows that the numbers keep their full width into
  // the text.
  ASSERT_TRUE(GetOSVersionStringFromOSVersion({10, 15, 12345678901}, text));
  EXPECT_EQ(text, "10.15.12345678901");
}

// A source left unset is never given to the fake host, so the query has to manage without it.
struct HostCase {
  const char* name;
  std::optional<std::string> osRelease;
  std::optional<std::string> kernelRelease;
  OSVersion expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const HostCase& test, std::ostream* out) { *out << test.name; }

class CurrentOSVersionTest : public ::testing::TestWithParam<HostCase> {};

TEST_P(CurrentOSVersionTest, ComesFromTheHost) {
  platform::FakeHostFacts host;
  if (GetParam().osRelease) host.SetFile("/etc/os-release", *GetParam().osRelease);
  if (GetParam().kernelRelease) host.SetKernelNames(*GetParam().kernelRelease, "x86_64");
  platform::ScopedHostFactsOverride install(host);

  OSVersion version;
  ASSERT_TRUE(GetCurrentOSVersion(version));
  EXPECT_EQ(version.major, GetParam().expected.major);
  EXPECT_EQ(version.minor, GetParam().expected.minor);
  EXPECT_EQ(version.patch, GetParam().expected.patch);
}

// Debian has both sources, and its VERSION_ID 12 is used and filled up to 12.0.0. In 22.04 the
// minor is read as a number, which gives 4. Without a VERSION_ID, the kernel release
// 6.1.0-18-amd64 is cut down to 6.1.0.
INSTANTIATE_TEST_SUITE_P(
    Hosts, CurrentOSVersionTest,
    ::testing::Values(HostCase{"Debian", "ID=debian\nVERSION_ID=\"12\"\n", "6.1.0-18-amd64",
                               {12, 0, 0}},
                      HostCase{"Ubuntu", "VERSION_ID=\"22.04\"\n", std::nullopt, {22, 4, 0}},
                      HostCase{"KernelOnly", "ID=debian\n", "6.1.0-18-amd64", {6, 1, 0}}),
    [](const ::testing::TestParamInfo<HostCase>& info) { return info.param.name; });

// This host has neither an os-release file nor kernel names, so there is nothing to fall back on.
TEST(OSFactsTest, UnreadableVersionFailsAndKeepsOutputs) {
  platform::FakeHostFacts host;
  platform::ScopedHostFactsOverride install(host);

  OSVersion version{1, 2, 3};
  EXPECT_FALSE(GetCurrentOSVersion(version));
  EXPECT_EQ(version.major, 1);
  std::string text = "kept";
  EXPECT_FALSE(GetOSVersionString(text, false));
  EXPECT_EQ(text, "kept");
}

struct BitnessCase {
  const char* machine;
  int32_t bitness;
};

// Only the exact name i386 gives 32, which is why i686 is expected as 64.
TEST(OSFactsTest, BitnessIs32OnlyForI386) {
  const BitnessCase cases[] = {{"i386", 32}, {"x86_64", 64}, {"arm64", 64}, {"aarch64", 64},
                               {"i686", 64}};
  for (const BitnessCase& test : cases) {
    platform::FakeHostFacts host;
    host.SetFile("/etc/os-release", "VERSION_ID=11.2.3\n");
    host.SetKernelNames("6.1.0", test.machine);
    // The override ends with the round, so each machine name is tested on a fresh host.
    platform::ScopedHostFactsOverride install(host);

    int32_t bitness = 0;
    ASSERT_TRUE(GetCurrentOSBitness(bitness)) << test.machine;
    EXPECT_EQ(bitness, test.bitness) << test.machine;
    std::string text;
    ASSERT_TRUE(GetOSVersionString(text, true)) << test.machine;
    EXPECT_EQ(text, "11.2.3:" + std::to_string(test.bitness));
    ASSERT_TRUE(GetOSVersionString(text, false));
    EXPECT_EQ(text, "11.2.3");
  }
}

// The version can be read from os-release, but the missing kernel names make the bitness fail.
TEST(OSFactsTest, UnreadableBitnessKeepsTheVersionTextAlone) {
  platform::FakeHostFacts host;
  host.SetFile("/etc/os-release", "VERSION_ID=11.2.3\n");
  platform::ScopedHostFactsOverride install(host);

  // 7 is no possible bitness, so any write by the failed call would be noticed.
  int32_t bitness = 7;
  EXPECT_FALSE(GetCurrentOSBitness(bitness));
  EXPECT_EQ(bitness, 7);
  std::string text;
  // The text is filled although the call fails, so a caller has to look at the result to know
  // whether the bitness is in it.
  EXPECT_FALSE(GetOSVersionString(text, true));
  EXPECT_EQ(text, "11.2.3");
}

TEST(OSFactsTest, ProcessIsNativeAndNamedAsSuch) {
  // 0 is not a state the function gives, so the 1 must come from the call.
  int32_t state = 0;
  EXPECT_TRUE(GetProcessTranslationState(state));
  EXPECT_EQ(state, 1);
  EXPECT_EQ(GetPlatformName(), "Mac-x86:64");

  // GetPlatformName only ever sees the native state, so the translated name and "NA" are reached
  // by passing the state directly.
  EXPECT_EQ(PlatformNameForTranslationState(1), "Mac-x86:64");
  EXPECT_EQ(PlatformNameForTranslationState(2), "Mac-ARM-x86:64");
  EXPECT_EQ(PlatformNameForTranslationState(0), "NA");
  EXPECT_EQ(PlatformNameForTranslationState(3), "NA");
}

}  // namespace
