/*
 * Tests the byte-level checks with small tables: strict UTF-8 validation and decoding, hex digits,
 * and line breaks.
 */
#include "foundation/text/text_checks.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(TextChecksTest, StrictUTF8) {
  // The last row needs the s suffix: it keeps the embedded NUL, where a plain literal would end
  // after "a".
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"plain", true},
      {"gr\xC3\xBC\xC3\x9F", true},
      {"\xE2\x82\xAC", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true},        // U+10FFFF
      {"\xC0\xAF", false},               // overlong "/"
      {"\xE0\x80\xAF", false},           // overlong, three bytes
      {"\xF0\x80\x80\xAF", false},       // overlong, four bytes
      {"\xED\xA0\x80", false},           // surrogate
      {"\xF4\x90\x80\x80", false},       // above U+10FFFF
      {"\x80", false},                   // stray continuation
      {"\xC3", false},                   // cut short
      {"\xE2\x82", false},
      {"\xE2\x28\xA1", false},           // missing continuation
      {"\xFF", false},
      {"a\0b"s, true},
  };
  for (const auto& [text, valid] : cases) {
    EXPECT_EQ(valid, text_checks::IsValidUTF8(text)) << testing::PrintToString(text);
  }
  // Starting behind the "a", the three bytes contribute 2, 0x02 and 0x2C, which combine to 0x20AC,
  // and the index moves from 1 to 4.
  size_t index = 1;
  char32_t point = 0;
  ASSERT_TRUE(text_checks::DecodeUTF8Sequence("a\xE2\x82\xAC", index, point));
  EXPECT_EQ(U'\u20AC', point);
  EXPECT_EQ(4u, index);
  index = 0;
  EXPECT_FALSE(text_checks::DecodeUTF8Sequence("\xED\xA0\x80", index, point));
  // A refused sequence must not move the index.
  EXPECT_EQ(0u, index);
}

TEST(TextChecksTest, HexDigitsAndLineBreaks) {
  EXPECT_EQ(0, text_checks::HexDigitValue('0'));
  EXPECT_EQ(10, text_checks::HexDigitValue('a'));
  EXPECT_EQ(15, text_checks::HexDigitValue('F'));
  // Most of these are direct neighbours of the accepted ranges, where an off-by-one comparison
  // would show.
  for (char c : {'g', 'G', '/', ':', '@', '`', ' '}) EXPECT_EQ(-1, text_checks::HexDigitValue(c));

  // Sequences cut short count as no break, and the check must not read past the end.
  const std::pair<std::string, size_t> breaks[] = {
      {"\n", 1},         {"\r", 1}, {"\v", 1}, {"\f", 1}, {"\xC2\x85", 2}, {"\xE2\x80\xA8", 3},
      {"\xE2\x80\xA9", 3}, {"\xE2\x80", 0}, {"\xC2", 0}, {"\t", 0}, {"x", 0},
  };
  for (const auto& [text, length] : breaks) {
    EXPECT_EQ(length, text_checks::LineBreakLengthAt(text, 0)) << testing::PrintToString(text);
    // The leading "a" makes the search go beyond the first byte.
    EXPECT_EQ(length != 0, text_checks::HoldsLineBreak("a" + text)) << testing::PrintToString(text);
  }
}

}  // namespace
