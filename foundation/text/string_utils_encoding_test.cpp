/*
 * Tests the Base64 and percent-encoding functions, mostly with tables of input and expected
 * output. The fixture registers a capturing target with the process-wide log registry, so a
 * warning sent through `logger_` ends up as an entry in `target_.lines`. Tests that provoke a
 * warning check and clear that list after each logged call, which keeps every count at one.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string_view>

#include "foundation/logging/log_target_base.h"
#include "foundation/logging/log_target_registry.h"
#include "foundation/logging/logger.h"
#include "foundation/text/base64.h"
#include "foundation/text/string_utils.h"

namespace {

// Owned copies of one log record, so a test can inspect it after LogRecord has returned; the
// va_list is usable only during that call.
struct LoggedLine {
  tarvo::LogLevel level;
  std::string tag;
  std::string subTag;
  std::string text;
};

class CapturingTarget : public tarvo::LogTargetBase {
 public:
  CapturingTarget() : LogTargetBase("string-utils-test") {}
  bool Start() override { return true; }
  bool Stop() override { return true; }
  void LogRecord(tarvo::LogLevel level, const tarvo::LogNames& names, const char* format,
                 va_list args, bool) override {
    // vsnprintf cuts longer messages to 511 characters and always terminates them; the texts
    // expected here are far shorter.
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    lines.push_back({level, names.tag, names.subTag, text});
  }

  std::vector<LoggedLine> lines;
};

class EncodingTest : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp keeps the test body from running without a target.
  void SetUp() override { ASSERT_TRUE(tarvo::LogTargetRegistry::GetInstance().AddLogTarget(&target_)); }
  // `target_` is destroyed with the fixture after TearDown, so it has to leave the registry before
  // then.
  void TearDown() override { tarvo::LogTargetRegistry::GetInstance().RemoveLogTarget(&target_); }

  void ExpectOneWarning(const std::string& text) {
    // ASSERT leaves only this helper, not the calling test; it is needed because the next lines
    // index the first entry.
    ASSERT_EQ(target_.lines.size(), 1u);
    EXPECT_EQ(target_.lines[0].level, tarvo::kLogLevelWarn);
    EXPECT_EQ(target_.lines[0].tag, "");
    EXPECT_EQ(target_.lines[0].subTag, "StringUtils");
    EXPECT_EQ(target_.lines[0].text, text);
    // Without this, the next call in the same test would find two lines and fail.
    target_.lines.clear();
  }

  CapturingTarget target_;
  tarvo::Logger logger_{"string-utils-test"};
};

std::string Encode(std::string_view bytes) {
  std::string text;
  EXPECT_TRUE(StringUtils::utilEncodeDataInBase64(bytes.data(), static_cast<int32_t>(bytes.size()),
                                                  text));
  return text;
}

// The decoded bytes as text, or "<failed>".
std::string Decode(const std::string& text) {
  // The old content and the size of -1 prove that a successful decode replaces both. The length of
  // 1 passed below shows that any non-zero length will do.
  std::vector<unsigned char> bytes = {'s', 't', 'a', 'l', 'e'};
  int32_t size = -1;
  if (!StringUtils::utilDecodeBase64Data(text.c_str(), 1, &bytes, size)) return "<failed>";
  EXPECT_EQ(size, static_cast<int32_t>(bytes.size()));
  return std::string(bytes.begin(), bytes.end());
}

TEST_F(EncodingTest, EncodesWithPaddingAndAppends) {
  EXPECT_EQ(Encode("M"), "TQ==");
  EXPECT_EQ(Encode("Ma"), "TWE=");
  EXPECT_EQ(Encode("Man"), "TWFu");
  EXPECT_EQ(Encode("foobar"), "Zm9vYmFy");
  // The length is explicit because the third byte is NUL and would end the view after two. FB FF
  // 00 splits into the values 62, 63, 60 and 0, giving "+/8A", so both non-alphanumeric characters
  // of the alphabet appear.
  EXPECT_EQ(Encode(std::string_view("\xFB\xFF\x00\x3E", 4)), "+/8APg==");

  std::string text = "prefix:";
  EXPECT_TRUE(StringUtils::utilEncodeDataInBase64("hi", 2, text));
  EXPECT_EQ(text, "prefix:aGk=");
}

TEST_F(EncodingTest, RejectsMissingBytesAndLogsOnlyWithLogger) {
  std::string text = "kept";
  EXPECT_FALSE(StringUtils::utilEncodeDataInBase64(nullptr, 3, text, &logger_));
  ExpectOneWarning("Invalid arguments to utilEncodeDataInBase64.");
  EXPECT_FALSE(StringUtils::utilEncodeDataInBase64("abc", 0, text, &logger_));
  ExpectOneWarning("Invalid arguments to utilEncodeDataInBase64.");
  EXPECT_FALSE(StringUtils::utilEncodeDataInBase64("abc", -1, text, &logger_));
  ExpectOneWarning("Invalid arguments to utilEncodeDataInBase64.");
  // The same bad call without a logger must add no line; the check that `lines` is empty near the
  // end covers it.
  EXPECT_FALSE(StringUtils::utilEncodeDataInBase64(nullptr, 3, text));
  EXPECT_EQ(text, "kept");

  int32_t size = 5;
  EXPECT_FALSE(StringUtils::utilDecodeBase64Data(nullptr, 4, nullptr, size, &logger_));
  ExpectOneWarning("Invalid arguments to utilDecodeBase64Data.");
  EXPECT_FALSE(StringUtils::utilDecodeBase64Data("TWFu", 0, nullptr, size, &logger_));
  ExpectOneWarning("Invalid arguments to utilDecodeBase64Data.");
  EXPECT_FALSE(StringUtils::utilDecodeBase64Data("TWF", 3, nullptr, size, &logger_));
  ExpectOneWarning("Failed to decode from base 64.");
  EXPECT_FALSE(StringUtils::utilDecodeBase64Data("TWF", 3, nullptr, size));
  EXPECT_TRUE(target_.lines.empty());
  // Still the starting value: none of the failed decodes wrote to `size`.
  EXPECT_EQ(size, 5);
}

TEST_F(EncodingTest, DecodesLeniently) {
  // For "TW:u" the values are 19, 22, 0 and 46, whose 24 bits split into 0x4D, 0x60 and 0x2E. The
  // failing rows either end in a group of fewer than four characters or have "=" where a group
  // still needs a digit.
  const std::pair<const char*, const char*> cases[] = {
      {"TWFu", "Man"},
      {"TWE=", "Ma"},
      {"TQ==", "M"},
      {"TW\r\nFu Zm9v\tYmFy", "Manfoobar"},  // separators are skipped
      {"TQ==TWFu", "MMan"},                  // padding ends only its own group
      {"TW:u", "M`."},                        // in range but not in the alphabet: value 0
      {"TWF", "<failed>"},
      {"TWFuT", "<failed>"},
      {"=QTQ", "<failed>"},
      {"T=QQ", "<failed>"},
      {"TQ=Q", "<failed>"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(Decode(text), expected) << text;
  }
}

TEST_F(EncodingTest, DecodeRunsToTheNulAndAllowsNoBytes) {
  int32_t size = -1;
  std::vector<unsigned char> bytes;
  // The length says 4, yet both groups up to the NUL are decoded, giving 6 bytes.
  EXPECT_TRUE(StringUtils::utilDecodeBase64Data("TWFuTWFu", 4, &bytes, size));
  EXPECT_EQ(size, 6);
  // A null buffer turns the call into a pure size query.
  EXPECT_TRUE(StringUtils::utilDecodeBase64Data("TWFu", 4, nullptr, size));
  EXPECT_EQ(size, 3);
  bytes = {1, 2};
  // Text made only of separators holds no group at all, which is a success with zero bytes, and
  // the two old bytes are dropped.
  EXPECT_TRUE(StringUtils::utilDecodeBase64Data(" \n", 2, &bytes, size));
  EXPECT_EQ(size, 0);
  EXPECT_TRUE(bytes.empty());
}

TEST_F(EncodingTest, RoundTripsEveryByteValue) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  // Lengths 1 and 2 need two and one padding characters, 3 and 255 none, and 256 two again after
  // many full groups.
  for (size_t length : {1u, 2u, 3u, 255u, 256u}) {
    EXPECT_EQ(Decode(Encode(all.substr(0, length))), all.substr(0, length));
  }
  std::vector<unsigned char> bytes;
  bool ok = false;
  const std::string_view text = "TWFu";
  Base64Decode(text.begin(), text.end(), std::back_inserter(bytes), ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "Man");
}

TEST(UrlEncodingTest, EscapesAllButUnreservedAndDecodesBack) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"AZaz09-._~!*'()", "AZaz09-._~!*'()"},
      {":/?#[]@$&+,;= ", "%3A%2F%3F%23%5B%5D%40%24%26%2B%2C%3B%3D%20"},
      {"100%", "100%25"},
      {"a\"<>\\^`{|}", "a%22%3C%3E%5C%5E%60%7B%7C%7D"},
      {"\xC3\xA4\xE2\x82\xAC", "%C3%A4%E2%82%AC"},
  };
  // The same variable is encoded and then decoded, so each row checks both directions.
  for (const auto& [plain, encoded] : cases) {
    std::string text = plain;
    EXPECT_TRUE(StringUtils::utilURLEncode(text));
    EXPECT_EQ(text, encoded);
    EXPECT_TRUE(StringUtils::utilURLDecode(text));
    EXPECT_EQ(text, plain);
  }
}

TEST(UrlEncodingTest, RefusesInvalidInputAndLeavesItUnchanged) {
  // In order: a sequence cut short, a byte that UTF-8 never uses, an overlong "/", and a
  // surrogate.
  for (const char* bad : {"\xC3", "\xFF", "\xC0\xAF", "\xED\xA0\x80"}) {
    std::string text = bad;
    EXPECT_FALSE(StringUtils::utilURLEncode(text));
    EXPECT_EQ(text, bad);
  }
  // The first three are broken escapes. The others are well-formed escapes for the invalid
  // sequences above, so they fail only once the decoded bytes are checked.
  for (const char* bad : {"%", "a%2", "%zz", "%C3", "%FF", "%C0%AF", "%ED%A0%80"}) {
    std::string text = bad;
    EXPECT_FALSE(StringUtils::utilURLDecode(text)) << bad;
    EXPECT_EQ(text, bad);
  }
  // A plus sign is not read as a space, and lower-case hex digits are accepted.
  std::string text = "a+b%2b%c3%a4";
  EXPECT_TRUE(StringUtils::utilURLDecode(text));
  EXPECT_EQ(text, "a+b+\xC3\xA4");
}

}  // namespace
