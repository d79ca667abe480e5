/*
 * Checks the decoding and escaping functions on fixed texts, and the tokens by their form, since
 * their content is random. No test needs a server or a fixture.
 */
#include "emulator/web_text.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace emulator {
namespace {

TEST(WebTextTest, FormsDecodeEscapesAndDropBrokenPairs) {
  const FormFields fields =
      ParseForm("a=1+2%2B3&b=%3Cx%3E&bad=%4&c&a=second&=nameless&d=%E2%82%AC");

  EXPECT_EQ(Field(fields, "a"), "1 2+3");
  EXPECT_EQ(Field(fields, "b"), "<x>");
  EXPECT_FALSE(fields.contains("bad"));
  EXPECT_TRUE(fields.contains("c"));
  EXPECT_FALSE(fields.contains(""));
  EXPECT_EQ(Field(fields, "d"), "\xE2\x82\xAC");
  EXPECT_EQ(Field(QueryFields("/p?x=%2Fy#z"), "x"), "/y#z");
  EXPECT_TRUE(QueryFields("/p").empty());
}

TEST(WebTextTest, EscapesForAddressesPagesAndXml) {
  const std::string text = "a b&c=<d>\"e'/~";
  EXPECT_EQ(PercentEncode(text), "a%20b%26c%3D%3Cd%3E%22e%27%2F~");
  // Encoding and then parsing must give the text back, blanks and "&" included.
  EXPECT_EQ(Field(ParseForm("v=" + PercentEncode(text)), "v"), text);
  EXPECT_EQ(HtmlEscape(text), "a b&amp;c=&lt;d&gt;&quot;e&#39;/~");
  EXPECT_EQ(XmlEscape(text), "a b&amp;c=&lt;d&gt;&quot;e'/~");
}

TEST(WebTextTest, Base64UrlAndRandomTokensNeedNoEscaping) {
  EXPECT_EQ(Base64Url(""), "");
  EXPECT_EQ(Base64Url("f"), "Zg");
  EXPECT_EQ(Base64Url("fo"), "Zm8");
  EXPECT_EQ(Base64Url("foo"), "Zm9v");
  // The bits 111110 111111 1111(00) are 62, 63 and 60, which reaches both URL-safe characters.
  EXPECT_EQ(Base64Url("\xFB\xFF"), "-_8");

  std::set<std::string> tokens;
  for (int i = 0; i < 50; ++i) {
    const std::string token = RandomToken(18);
    // 18 bytes are six groups of three, each four characters long.
    EXPECT_EQ(token.size(), 24u);
    EXPECT_EQ(PercentEncode(token), token);
    tokens.insert(token);
  }
  EXPECT_EQ(tokens.size(), 50u);
}

}  // namespace
}  // namespace emulator
