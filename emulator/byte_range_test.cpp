/*
 * Pins how ParseByteRange reads a Range header against a body size: as a part with inclusive
 * bounds, as unsatisfiable, or as no usable range at all. One table runs against a body of ten
 * bytes, and a second test covers the empty body.
 */
#include "emulator/byte_range.h"

#include <gtest/gtest.h>

namespace emulator {
namespace {

using Kind = ByteRange::Kind;

TEST(ByteRangeTest, ReadsOneRangeOfABodyOfTenBytes) {
  struct Case {
    const char* header;
    Kind kind;
    uint64_t first;
    uint64_t last;
  };
  // The last offset of ten bytes is 9, so "bytes=-3" starts at 10 - 3 = 7, and "bytes=-30", longer
  // than the body, starts at 0.
  const Case cases[] = {
      {"bytes=0-3", Kind::kPart, 0, 3},
      {"bytes=4-", Kind::kPart, 4, 9},
      {"bytes=2-100", Kind::kPart, 2, 9},  // cut at the end
      {"bytes=-3", Kind::kPart, 7, 9},
      {"bytes=-30", Kind::kPart, 0, 9},
      {" bytes=9-9 ", Kind::kPart, 9, 9},
      {"bytes=10-", Kind::kUnsatisfiable, 0, 0},
      {"bytes=-0", Kind::kUnsatisfiable, 0, 0},
      {"", Kind::kWhole, 0, 0},
      {"items=0-3", Kind::kWhole, 0, 0},
      {"bytes=0-1,4-5", Kind::kWhole, 0, 0},  // several ranges: the whole body
      {"bytes=5-2", Kind::kWhole, 0, 0},
      {"bytes=a-3", Kind::kWhole, 0, 0},
      {"bytes=+1-3", Kind::kWhole, 0, 0},
      {"bytes=0-99999999999999999999", Kind::kWhole, 0, 0},  // overflow
      {"bytes=-", Kind::kWhole, 0, 0},
  };
  for (const Case& c : cases) {
    const ByteRange range = ParseByteRange(c.header, 10);
    EXPECT_EQ(range.kind, c.kind) << c.header;
    // Bounds count only for a part; the zeros in the other rows are fillers.
    if (c.kind == Kind::kPart) {
      EXPECT_EQ(range.first, c.first) << c.header;
      EXPECT_EQ(range.last, c.last) << c.header;
    }
  }
}

TEST(ByteRangeTest, NoRangeOfAnEmptyBodyCanBeSatisfied) {
  EXPECT_EQ(ParseByteRange("bytes=0-", 0).kind, Kind::kUnsatisfiable);
  EXPECT_EQ(ParseByteRange("bytes=-5", 0).kind, Kind::kUnsatisfiable);
}

}  // namespace
}  // namespace emulator
