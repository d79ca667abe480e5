/*
 * Checks that the resident size grows with memory really written, and that an impossible pid
 * fails.
 */
#include "platform/system/process_memory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

namespace {

TEST(ProcessMemoryTest, ResidentBytesFollowTouchedMemory) {
  uint64_t before = 0;
  ASSERT_TRUE(platform::ReadResidentBytes(getpid(), before));
  EXPECT_GT(before, 0u);
  std::vector<char> touched(64 << 20, 1);
  uint64_t after = 0;
  ASSERT_TRUE(platform::ReadResidentBytes(getpid(), after));
  // The vector writes 64 MiB; asking for only 48 MiB of growth leaves room for other pages leaving
  // memory meanwhile.
  EXPECT_GE(after, before + (48u << 20));
  EXPECT_EQ(1, touched[touched.size() / 2]);
  uint64_t none = 0;
  EXPECT_FALSE(platform::ReadResidentBytes(-1, none));
}

}  // namespace
