/*
 * Compares UnzipCrc32 with zlib's crc32_z over random bytes, both in single calls and continued
 * piece by piece.
 */
#include "foundation/archive/unzip_crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

namespace {

TEST(UnzipCrc32Test, MatchesZlibForEveryLengthAndContinuation) {
  // A fixed seed gives the same bytes on every run.
  std::mt19937 random(17);
  std::string data(5000, '\0');
  for (char& c : data) c = static_cast<char>(random());
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  // Lengths on both sides of the 64-byte threshold and of multiples of 16.
  for (size_t size : {0, 1, 15, 16, 63, 64, 65, 79, 80, 127, 128, 129, 1000, 4096, 4999, 5000}) {
    // Odd offsets make the folding load from unaligned addresses.
    for (size_t offset : {0, 1, 7}) {
      if (offset + size > data.size()) continue;
      const auto expected = static_cast<uint32_t>(crc32_z(0, bytes + offset, size));
      EXPECT_EQ(expected, UnzipCrc32(0, bytes + offset, size)) << size << "+" << offset;
    }
  }
  // Continued in pieces as a reader computes it.
  uint32_t crc = 0;
  // Since 700 is 688 + 12, each full piece can pass through folding and zlib's tail alike.
  for (size_t at = 0; at < data.size(); at += 700) {
    crc = UnzipCrc32(crc, bytes + at, std::min<size_t>(700, data.size() - at));
  }
  EXPECT_EQ(static_cast<uint32_t>(crc32_z(0, bytes, data.size())), crc);
}

}  // namespace
