/*
 * Pins down the edge cases of the HTTP helpers and of the text helpers they lean on. The URL tests
 * are tables of input and expected result, and print the URL when a row fails. Output strings are
 * often seeded with "kept", so a check can tell an untouched output from one that was cleared or
 * overwritten. The file-reading test works in a folder under a temporary test host's root.
 */
#include "identity/infra/http_utils.h"

#include <gtest/gtest.h>

#include <string>

#include "identity/infra/text_utils.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/test_host.h"

namespace zelvo::kor::internal {
namespace {

TEST(HttpUtilsTest, FindHeaderValueIsCaseSensitiveAndTakesTheFirst) {
  // The lower-case entry comes first, so a lookup that ignored case would return "1"; the third
  // entry would show up if the last match won.
  const HttpHeaderList headers = {{"retry-after", "1"}, {"Retry-After", "2"}, {"Retry-After", "3"}};
  std::string value = "kept";
  ASSERT_TRUE(FindHeaderValue(headers, "Retry-After", value));
  EXPECT_EQ("2", value);
  value = "kept";
  EXPECT_FALSE(FindHeaderValue(headers, "RETRY-AFTER", value));
  EXPECT_EQ("kept", value);
}

TEST(HttpUtilsTest, QueryParameterValues) {
  struct Case {
    const char* url;
    const char* name;
    const char* value;
  };
  const Case cases[] = {
      {"https://h/cb?device_token=abc&state=1", "device_token", "abc"},
      {"https://h/cb?state=1&device_token=abc#frag", "device_token", "abc"},
      {"https://h/cb?device_token=abc#frag&x=1", "device_token", "abc"},
      {"https://h/cb?device_token=a%20b", "device_token", "a%20b"},
      // A plain substring search: "token" is found inside "device_token=".
      {"https://h/cb?device_token=dt&token=t", "token", "dt"},
      {"https://h/cb#device_token=abc", "device_token", ""},
      {"https://h/cb?other=1", "device_token", ""},
      {"https://h/cb", "device_token", ""},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(test.value, GetQueryParameterValue(test.url, test.name)) << test.url;
  }
}

TEST(HttpUtilsTest, DeviceTokenOrErrorFromRedirect) {
  struct Case {
    const char* url;
    int32_t result;
  };
  // The numbers are written out rather than taken from the enum, so reordering either the enum or
  // the error table fails here. An empty device_token counts as absent, and with no error
  // parameter the result is 7.
  const Case cases[] = {
      {"https://h/cb?device_token=tok&x=1", 0},
      {"https://h/cb?error=access_denied", 1},
      {"https://h/cb?error=invalid_request", 2},
      {"https://h/cb?error=invalid_client", 3},
      {"https://h/cb?error=unauthorized_client", 4},
      {"https://h/cb?error=unsupported_grant_type", 5},
      {"https://h/cb?error=invalid_scope", 6},
      {"https://h/cb?error=server_error", 7},
      {"https://h/cb?device_token=&x=1", 7},
      {"https://h/cb", 7},
  };
  for (const Case& test : cases) {
    std::string token = "kept";
    EXPECT_EQ(test.result, ExtractDeviceTokenFromUrl(test.url, token)) << test.url;
    EXPECT_EQ(test.result == 0 ? "tok" : "kept", token) << test.url;
  }
}

TEST(HttpUtilsTest, BuildAndSplitQueryStrings) {
  const QueryParameterList pairs = {{"a b", "x/y"}, {"k", ""}};
  std::string text;
  ASSERT_TRUE(BuildQueryString(&pairs, text));
  // Form encoding turns the space into "+" and the slash into "%2f" with lower-case hex; an empty
  // value still keeps its "=".
  EXPECT_EQ("a+b=x%2fy&k=", text);
  std::string untouched = "kept";
  const QueryParameterList none;
  ASSERT_TRUE(BuildQueryString(&none, untouched));
  EXPECT_EQ("kept", untouched);
  EXPECT_FALSE(BuildQueryString(nullptr, text));

  QueryParameterList split;
  ASSERT_TRUE(SplitQueryString("a=1&b=&=c&d=e=f", &split));
  // "b=" and "d=e=f" do not split into exactly two parts and are left out.
  EXPECT_EQ((QueryParameterList{{"a", "1"}, {"", "c"}}), split);
  ASSERT_TRUE(SplitQueryString("", &split));
  // Empty text succeeds and adds nothing, so the two pairs from the call before are still there.
  EXPECT_EQ(2u, split.size());
  EXPECT_FALSE(SplitQueryString("a=1", nullptr));
}

TEST(TextUtilsTest, SplitStringByRegexKeepsInnerEmptyPieces) {
  using Pieces = std::vector<std::string>;
  EXPECT_EQ((Pieces{"en", "US"}), SplitStringByRegex("en_US", "_"));
  // The pattern is a regex, hence the escaped dot. Leading and inner empty pieces stay, while the
  // one after the last dot is dropped.
  EXPECT_EQ((Pieces{"", "a", "", "b"}), SplitStringByRegex(".a..b.", "\\."));
  EXPECT_EQ((Pieces{"whole"}), SplitStringByRegex("whole", "\\."));
  EXPECT_EQ((Pieces{""}), SplitStringByRegex("", "\\."));
  // A lone "(" is not a valid regex; the text then comes back whole as one piece.
  EXPECT_EQ((Pieces{"a(b"}), SplitStringByRegex("a(b", "("));
}

TEST(TextUtilsTest, EqualsIgnoreCaseLowersBoth) {
  // The arguments must be modifiable strings, since the comparison lowers them in place, and it
  // does so even when they differ.
  std::string a = "INFO";
  std::string b = "info";
  EXPECT_TRUE(EqualsIgnoreCase(a, b));
  EXPECT_EQ("info", a);
  std::string c = "Warn";
  std::string d = "WARNING";
  EXPECT_FALSE(EqualsIgnoreCase(c, d));
  EXPECT_EQ("warning", d);
  std::string copy;
  EXPECT_TRUE(AssignString("x", copy));
  EXPECT_EQ("x", copy);
}

TEST(TextUtilsTest, FirstLineOfAMakerFolderFile) {
  const file_test::ScopedTestHost host;
  const std::string folder = host.root() + "/Library/Application Support/Zelvo";
  file_test::MakeFolder(folder);
  std::string line = "kept";
  // A missing file returns false and also clears the output, unlike the URL helpers above.
  EXPECT_FALSE(ReadFirstLineFromAppSupportFile("KOR_ENVIRONMENT", line));
  EXPECT_EQ("", line);
  file_test::WriteFile(folder + "/KOR_ENVIRONMENT", "STAGE\nDEV\n");
  ASSERT_TRUE(ReadFirstLineFromAppSupportFile("KOR_ENVIRONMENT", line));
  EXPECT_EQ("STAGE", line);
  file_test::WriteFile(folder + "/KOR_ENVIRONMENT", "");
  // An empty file yields the same empty line as a missing one, so only the return value tells them
  // apart.
  ASSERT_TRUE(ReadFirstLineFromAppSupportFile("KOR_ENVIRONMENT", line));
  EXPECT_EQ("", line);
}

TEST(TextUtilsTest, RandomIdIsAUuid) {
  const std::string id = GenerateRandomId();
  // The text form of a UUID has 32 hex digits and 4 hyphens, the first hyphen after 8 digits.
  EXPECT_EQ(36u, id.size());
  EXPECT_EQ('-', id[8]);
  EXPECT_NE(id, GenerateRandomId());
}

}  // namespace
}  // namespace zelvo::kor::internal
