#include "identity/infra/rc4.h"

#include <gtest/gtest.h>

#include <string>

namespace zelvo::kor::internal {
namespace {

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex.push_back(digits[c >> 4]);
    hex.push_back(digits[c & 0x0f]);
  }
  return hex;
}

struct Rfc6229Case {
  std::string key;
  const char* keystream;  // the first 32 bytes (16 for the 128-bit key)
};

TEST(RC4Test, KeystreamMatchesRfc6229) {
  const Rfc6229Case cases[] = {
      {std::string("\x01\x02\x03\x04\x05", 5),
       "b2396305f03dc027ccc3524a0a1118a86982944f18fc82d589c403a47a0d0919"},
      {std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10", 16),
       "9ac7cc9a609d1ef7b2932899cde41b97"},
  };
  for (const Rfc6229Case& test : cases) {
    const std::string zeros(std::string(test.keystream).size() / 2, '\0');
    std::string result;
    ASSERT_EQ(0, RC4Encrypt(zeros, test.key, result));
    EXPECT_EQ(test.keystream, Hex(result));
  }
}

TEST(RC4Test, DecryptGivesBackWhatWentIn) {
  const std::string key(64, 'a');
  const std::string plain = std::string("principal id \0 with a zero", 26);
  std::string cipher;
  ASSERT_EQ(0, RC4Encrypt(plain, key, cipher));
  EXPECT_NE(plain, cipher);
  std::string back;
  ASSERT_EQ(0, RC4Decrypt(cipher, key, back));
  EXPECT_EQ(plain, back);
}

TEST(RC4Test, RefusedKeyLeavesResultUnchanged) {
  for (const std::string& key : {std::string(), std::string(513, 'k')}) {
    std::string result = "kept";
    EXPECT_EQ(1, RC4Encrypt("data", key, result));
    EXPECT_EQ(1, RC4Decrypt("data", key, result));
    EXPECT_EQ("kept", result);
  }
  std::string result;
  EXPECT_EQ(0, RC4Encrypt("data", std::string(512, 'k'), result));
}

}  // namespace
}  // namespace zelvo::kor::internal
