/*
 * Checks digests and encodings against fixed texts, so no expected value is computed by the code
 * under test. The standard Base64 vectors run in both directions, while the tolerant cases only
 * decode. Output strings start with some text where it matters whether a function appends,
 * replaces or leaves them alone.
 */
#include "identity/infra/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace zelvo::kor::internal {
namespace {

TEST(TextEncodingTest, HashHexOfAbc) {
  struct Case {
    int32_t algorithm;
    const char* digest;
  };
  const Case cases[] = {
      {kHashSha1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {kHashSha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {kHashSha512,
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
       "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
  };
  for (const Case& test : cases) {
    std::string out;
    ASSERT_TRUE(GetHashHexString(test.algorithm, "abc", out));
    EXPECT_EQ(test.digest, out);
  }
}

// 3 and -1 lie just outside the known 0 to 2; one `out` through all three calls shows that no
// refusal writes to it.
TEST(TextEncodingTest, HashRefusesUnknownAlgorithmAndEmptyInput) {
  std::string out = "kept";
  EXPECT_FALSE(GetHashHexString(3, "abc", out));
  EXPECT_FALSE(GetHashHexString(-1, "abc", out));
  EXPECT_FALSE(GetHashHexString(kHashSha256, "", out));
  EXPECT_EQ("kept", out);
}

TEST(TextEncodingTest, Base64EncodeMatchesRfc4648) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(encoded, Base64Encode(std::string(plain))) << plain;
    EXPECT_EQ(plain, Base64Decode(encoded)) << encoded;
  }
  // A byte with its top bit set: 0xff splits into the 6-bit values 63 and 48, thus "/w".
  EXPECT_EQ("/w==", Base64Encode(std::string("\xff")));
  EXPECT_EQ("", Base64Encode("abc", 0));
}

TEST(TextEncodingTest, Base64DecodeIsTolerant) {
  struct Case {
    const char* text;
    // A std::string, since one expected result contains a zero byte that would end a C string.
    std::string bytes;
  };
  const Case cases[] = {
      {"Z", ""},                      // one character
      {"Zg", "f"},                    // unpadded one byte
      {"Zm8", "fo"},                  // unpadded two bytes
      {"Zg=", ""},                    // three characters ending in "="
      {"Zm9=", "fo"},                 // padded final group of three characters
      {"Zm9vY", "foo"},               // five characters: the fifth is ignored
      {"Zm9vYg", "foob"},
      {"Zm9vYmE=Zg==", std::string("fooba\0f", 7)},  // "=" inside the text counts 0
      {"-_-_", "\xfb\xff\xbf"},        // URL-safe alphabet
      {"+/+/", "\xfb\xff\xbf"},
      {"Zm9v!", "foo"},
  };
  // In "Zm9v!" the length, not the character, drops the "!": the fifth of 5 characters stands
  // alone. "-_-_" is 62, 63, 62, 63, which packs to 0xfbffbf.
  for (const Case& test : cases) {
    EXPECT_EQ(test.bytes, Base64Decode(test.text)) << test.text;
  }
  EXPECT_EQ("", Base64Decode(""));
}

TEST(TextEncodingTest, FormEncoding) {
  std::string out = "x=";
  EXPECT_TRUE(FormUrlEncode("a b&c=d/\xc3\xa9", out));
  EXPECT_EQ("x=a+b%26c%3dd%2f%c3%a9", out);
  // `out` is not reset, so the second result is expected behind the first.
  EXPECT_TRUE(FormUrlEncode("-._~AZaz09", out));
  EXPECT_EQ("x=a+b%26c%3dd%2f%c3%a9-._~AZaz09", out);

  std::string text = "kept";
  UrlEncode("a b", text);
  EXPECT_EQ("kepta+b", text);
  UrlEncode("", text);
  EXPECT_EQ("", text);
}

}  // namespace
}  // namespace zelvo::kor::internal
