#include "platform/system/cpu_info.h"

#include <gtest/gtest.h>

#include "platform/system/host_facts_fake.h"

namespace platform {
namespace {

constexpr const char* kCpuInfo = "/proc/cpuinfo";
constexpr const char* kMaxFrequency = "/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq";

// Two packages of two cores with two threads each, without the "cpu cores" line.
std::string TwoPackagesWithoutCoreCount() {
  std::string text;
  const char* ids[][2] = {{"0", "0"}, {"0", "1"}, {"1", "0"}, {"1", "1"}};
  for (int thread = 0; thread < 8; ++thread) {
    text += "processor\t: " + std::to_string(thread) + "\n";
    text += "model name\t: Example CPU @ 2.10GHz\n";
    text += "cpu MHz\t\t: 2096.000\n";
    text += std::string("physical id\t: ") + ids[thread % 4][0] + "\n";
    text += std::string("core id\t\t: ") + ids[thread % 4][1] + "\n\n";
  }
  return text;
}

TEST(CpuInfoTest, ReadsBrandCoresPerPackageAndCpufreqMaximum) {
  FakeHostFacts host;
  host.SetFile(kCpuInfo,
               "processor\t: 0\nvendor_id\t: GenuineIntel\n"
               "model name\t: Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz\ncpu MHz\t\t: 800.012\n"
               "physical id\t: 0\ncore id\t\t: 0\ncpu cores\t: 6\n\n"
               "processor\t: 1\nmodel name\t: Other\ncpu cores\t: 99\n");
  host.SetFile(kMaxFrequency, "4600000\n");

  const CpuFacts facts = ReadCpuFacts(host);
  EXPECT_EQ(facts.brand, "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz");
  EXPECT_EQ(facts.coreCount, 6);
  EXPECT_EQ(facts.frequencyHz, 4600000000u);
}

TEST(CpuInfoTest, CountsDistinctCoresAndFallsBackToCpuMHz) {
  FakeHostFacts host;
  host.SetFile(kCpuInfo, TwoPackagesWithoutCoreCount());

  const CpuFacts facts = ReadCpuFacts(host);
  EXPECT_EQ(facts.brand, "Example CPU @ 2.10GHz");
  EXPECT_EQ(facts.coreCount, 4);
  EXPECT_EQ(facts.frequencyHz, 2096000000u);
}

TEST(CpuInfoTest, UnreadableOrMalformedFactsStayEmpty) {
  FakeHostFacts host;
  EXPECT_TRUE(ReadCpuFacts(host).brand.empty());

  host.SetFile(kCpuInfo, "processor : 0\ncpu cores : many\ncpu MHz : fast\n");
  host.SetFile(kMaxFrequency, "0\n");
  const CpuFacts facts = ReadCpuFacts(host);
  EXPECT_TRUE(facts.brand.empty());
  EXPECT_FALSE(facts.coreCount.has_value());
  EXPECT_FALSE(facts.frequencyHz.has_value());
}

TEST(MemoryInfoTest, ReadsMemTotalInBytes) {
  FakeHostFacts host;
  uint64_t bytes = 1;
  EXPECT_FALSE(ReadMemoryBytes(host, bytes));

  host.SetFile("/proc/meminfo", "MemTotal:       16777216 kB\nMemFree:         1000 kB\n");
  ASSERT_TRUE(ReadMemoryBytes(host, bytes));
  EXPECT_EQ(bytes, 17179869184u);

  host.SetFile("/proc/meminfo", "MemFree: 1000 kB\nMemTotal: 16777216\n");
  bytes = 1;
  EXPECT_FALSE(ReadMemoryBytes(host, bytes));
  EXPECT_EQ(bytes, 1u);
}

TEST(MemoryInfoTest, PrefersOnlineMemoryBlocksOverMemTotal) {
  FakeHostFacts host;
  host.SetFile("/proc/meminfo", "MemTotal:       16000000 kB\n");
  host.SetFile("/sys/devices/system/memory/block_size_bytes", "8000000\n");
  for (int i = 0; i < 128; ++i) {
    host.SetFile("/sys/devices/system/memory/memory" + std::to_string(i) + "/online", "1\n");
  }
  host.SetFile("/sys/devices/system/memory/memory128/online", "0\n");
  uint64_t bytes = 0;
  ASSERT_TRUE(ReadMemoryBytes(host, bytes));
  EXPECT_EQ(bytes, 17179869184u);  // 128 blocks of 128 MiB

  host.SetFile("/sys/devices/system/memory/block_size_bytes", "zz\n");
  ASSERT_TRUE(ReadMemoryBytes(host, bytes));
  EXPECT_EQ(bytes, 16384000000u);  // falls back to MemTotal
}

}  // namespace
}  // namespace platform
