/*
 * Tests the signed configuration path against real files and freshly made RSA signatures. The
 * Signer plays the signing side, the fixture writes its output beside the configuration in a
 * temporary folder, and Apply runs the code with the matching public key. Each fixture test starts
 * with the environment set to prod, so PROD afterwards shows that nothing was copied and STAGE
 * that the signed value won. A recording log target captures the warnings, whose status tells one
 * rejection from another.
 */
#include "installer/config/signed_config_file.h"

// Crypto++ keeps MD5 in its Weak namespace and asks for this macro, which has to be defined before
// md5.h is included.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/base64.h>
#include <cryptopp/md5.h>
#include <cryptopp/osrng.h>
#include <cryptopp/pssr.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <charconv>
#include <string>
#include <vector>

#include "foundation/logging/logger.h"
#include "installer/config/config_xml.h"
#include "installer/log/installer_log.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/recording_log_target.h"

namespace {

using file_test::WriteFile;

// Each part exercises a rule: the first namespace is a decoy whose DEV must not win, the comments
// must be passed over, the escaped ampersand shows that markup is kept, and the nameless property
// must be skipped.
constexpr char kConfig[] =
    "<?xml version=\"1.0\"?>\n"
    "<Q3Config><config>\n"
    "  <namespace name=\"other\"><property name=\"environment\">DEV</property></namespace>\n"
    "  <namespace name=\"nev.bootstrapper\">\n"
    "    <property name=\"environment\">stage</property>\n"
    "    <!-- a comment first --><property name=\"productName\"><!-- c -->a &amp; b</property>\n"
    "    <property>nameless</property>\n"
    "  </namespace>\n"
    "</config></Q3Config>\n";

std::string Hex(size_t value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value, 16).ptr;
  return std::string(text, end);
}

// Encode writes the number big-endian, and MinEncodedSize leaves out leading zero bytes, so the
// exponent 17 becomes the single byte 0x11.
std::vector<unsigned char> Encoded(const CryptoPP::Integer& number) {
  std::vector<unsigned char> bytes(number.MinEncodedSize());
  number.Encode(bytes.data(), bytes.size());
  return bytes;
}

// The signer's side: an RSA key whose signature carries the MD5 digest of the file.
class Signer {
 public:
  Signer() { key_.Initialize(rng_, 1024, 17); }

  ConfigFileKey PublicKey() const {
    return {Encoded(key_.GetModulus()), Encoded(key_.GetPublicExponent())};
  }

  // Signs content and wraps the result in the signature file's XML. A non-empty size replaces only
  // the written FileSize, so a test can put a wrong or differently written size beside a valid
  // checksum.
  std::string SignatureFile(const std::string& content, const std::string& size = "") {
    std::vector<unsigned char> digest(CryptoPP::Weak::MD5::DIGESTSIZE);
    CryptoPP::Weak::MD5().CalculateDigest(
        digest.data(), reinterpret_cast<const CryptoPP::byte*>(content.data()), content.size());
    const CryptoPP::RSASS<CryptoPP::PSSR, CryptoPP::SHA1>::Signer signer(key_);
    std::vector<unsigned char> signature(signer.MaxSignatureLength());
    // With recovery, the digest travels inside the signature itself, so a verifier can take it out
    // and compare. The buffer starts at the maximum length and is cut to the length actually
    // written.
    signature.resize(signer.SignMessageWithRecovery(rng_, digest.data(), digest.size(), nullptr, 0,
                                                    signature.data()));
    std::string base64;
    // The false turns off line breaks in the Base64 text. The filters passed with new belong to
    // the Crypto++ pipeline, which deletes them.
    CryptoPP::StringSource(signature.data(), signature.size(), true,
                           new CryptoPP::Base64Encoder(new CryptoPP::StringSink(base64), false));
    return "<Signature><FileSize>" + (size.empty() ? std::to_string(content.size()) : size) +
           "</FileSize><CheckSum>" + base64 + "</CheckSum></Signature>";
  }

 private:
  CryptoPP::AutoSeededRandomPool rng_;
  CryptoPP::InvertibleRSAFunction key_;
};

class SignedConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tarvo::LogTargetRegistry::GetInstance().AddLogTarget(&target_));
    SetInstallerLogger(&logger_);
    config_.setValue("environment", "prod");
  }
  void TearDown() override {
    SetInstallerLogger(nullptr);
    tarvo::LogTargetRegistry::GetInstance().RemoveLogTarget(&target_);
  }

  void Install(const std::string& content, const std::string& signature) {
    WriteFile(temp_ / "Q3Config.xml", content);
    WriteFile(temp_ / "Q3Config.sig", signature);
  }

  bool Apply() {
    return SignedConfigFile(signer_.PublicKey()).applySignedConfiguration(config_, temp_.path());
  }

  file_test::TempFolder temp_;
  Signer signer_;
  ConfigXml config_;
  testing_support::RecordingLogTarget target_{"SignedConfigTest"};
  tarvo::Logger logger_{"SignedConfigTest"};
};

TEST_F(SignedConfigFileTest, VerifiedPropertiesOverrideEarlierLayers) {
  Install(kConfig, signer_.SignatureFile(kConfig));
  ASSERT_TRUE(Apply());
  EXPECT_EQ("STAGE", config_.getEnvironment());
  // The value is the markup of the first child that is not a comment: escapes are kept.
  EXPECT_EQ("a &amp; b", config_.getProductName());
  EXPECT_TRUE(target_.Records().empty());

  // The signature file may give the size in hexadecimal.
  config_.setValue("environment", "prod");
  // The minus one leaves out the array's terminating zero, which is not part of the file.
  Install(kConfig, signer_.SignatureFile(kConfig, "0x" + Hex(sizeof kConfig - 1)));
  ASSERT_TRUE(Apply());
  EXPECT_EQ("STAGE", config_.getEnvironment());
}

TEST_F(SignedConfigFileTest, ConfigurationIsReadOnceForCheckAndUse) {
  // What is applied is what was checked: the file is opened once, so a copy changed between
  // the check and the use cannot be taken.
  Install(kConfig, signer_.SignatureFile(kConfig));
  // Non-blocking, so the read loop below ends with an error once the queue is empty instead of
  // waiting for more events.
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // Added after Install, so the opens that write the file are not counted.
  ASSERT_GE(inotify_add_watch(watch, (temp_ / "Q3Config.xml").c_str(), IN_OPEN), 0);
  ASSERT_TRUE(Apply());
  int opens = 0;
  alignas(inotify_event) char buffer[4096];
  for (ssize_t length; (length = read(watch, buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      opens += (event->mask & IN_OPEN) != 0 ? 1 : 0;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  close(watch);
  EXPECT_EQ(1, opens);
  EXPECT_EQ("STAGE", config_.getEnvironment());
}

TEST_F(SignedConfigFileTest, ChangedOrUnsignedFilesAreNotApplied) {
  const std::string signature = signer_.SignatureFile(kConfig);
  std::string sameSize = kConfig;
  // Swapping one letter keeps the length, so the size check passes and only the digest can reveal
  // the change.
  sameSize[sameSize.find("stage")] = 'S';
  struct Case {
    const char* name;
    std::string content;
    std::string signature;
    unsigned long status;
  };
  // The status shows which check stopped the file: 2 for a missing size or checksum, 3 for a
  // checksum that is no usable signature, 5 for a size that differs and 6 for a digest that
  // differs.
  const Case cases[] = {
      {"content grew", std::string(kConfig) + " ", signature, 5},
      {"same size, other bytes", sameSize, signature, 6},
      {"size of 0", kConfig, signer_.SignatureFile(kConfig, "0"), 2},
      {"size not a number", kConfig, signer_.SignatureFile(kConfig, "many"), 2},
      {"no checksum", kConfig, "<Signature><FileSize>10</FileSize></Signature>", 2},
      {"checksum of garbage", kConfig,
       "<Signature><FileSize>" + std::to_string(sizeof kConfig - 1) +
           "</FileSize><CheckSum>AAAA</CheckSum></Signature>",
       3},
      {"size in hexadecimal, content grew", std::string(kConfig) + "x",
       signer_.SignatureFile(kConfig, "0x" + Hex(sizeof kConfig - 1)), 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Install(c.content, c.signature);
    EXPECT_FALSE(Apply());
    EXPECT_EQ("PROD", config_.getEnvironment());
    EXPECT_TRUE(
        target_.Contains("Signature validation failed for Q3Config file! QPE Return status : " +
                         std::to_string(c.status)));
  }

  // Without a key of the build nothing passes.
  Install(kConfig, signature);
  EXPECT_FALSE(SignedConfigFile(ConfigFileKey{}).applySignedConfiguration(config_, temp_.path()));
  EXPECT_EQ("PROD", config_.getEnvironment());
}

TEST_F(SignedConfigFileTest, MissingOrMalformedFiles) {
  // First no files at all, then a configuration without a signature: both fail without a log line.
  EXPECT_FALSE(Apply());
  WriteFile(temp_ / "Q3Config.xml", kConfig);
  EXPECT_FALSE(Apply());
  EXPECT_TRUE(target_.Records().empty());

  WriteFile(temp_ / "Q3Config.sig", "not xml");
  EXPECT_FALSE(Apply());
  EXPECT_TRUE(target_.Contains("Could not initialize Q3Config sig file as XML data"));

  // Signed correctly, so the failure comes from the XML parser and not from the signature check.
  const std::string broken = "<Q3Config><config>";
  Install(broken, signer_.SignatureFile(broken));
  EXPECT_FALSE(Apply());
  EXPECT_TRUE(target_.Contains("Could not initialize Q3Config xml"));

  const std::string empty = "<Q3Config><config><namespace name=\"other\"/></config></Q3Config>";
  Install(empty, signer_.SignatureFile(empty));
  EXPECT_FALSE(Apply());
  EXPECT_TRUE(target_.Contains("No nev property node found in Q3Config xml"));

  // Too large for the digest to cover the whole file.
  const std::string large = std::string(kConfig) + "<!--" + std::string(1 << 20, 'x') + "-->";
  Install(large, signer_.SignatureFile(large));
  EXPECT_FALSE(Apply());
  // The read limit of 2^20 - 1 bytes refuses the file before any digest is computed, hence a file
  // error and not a size mismatch.
  EXPECT_TRUE(target_.Contains("QPE Return status : 4"));
  EXPECT_EQ("PROD", config_.getEnvironment());
}

TEST(SignedFileSizeTest, ParsesDecimalHexadecimalAndOctalStrictly) {
  // The last three rows probe the 64-bit limit: the hexadecimal one has more than 16 digits, and
  // 18446744073709551616 is 2^64, one more than the largest value.
  const std::pair<const char*, uint64_t> cases[] = {
      {"1234", 1234},
      {"0x1F", 31},
      {"0X1f", 31},
      {"017", 15},
      {" 42\n", 42},
      {"0", 0},
      {"", 0},
      {"abc", 0},
      {"12abc", 0},
      {"-1", 0},
      {"+5", 0},
      {"0x", 0},
      {"08", 0},
      {"1 2", 0},
      {"0xfffffffffffffffff", 0},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", 0},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(value, ParseSignedFileSize(text)) << text;
}

TEST(ConfigFileKeyTest, HexadecimalSettings) {
  const ConfigFileKey key = ConfigFileKeyFromHex("00ff10", "11");
  EXPECT_EQ((std::vector<unsigned char>{0x00, 0xff, 0x10}), key.modulus);
  EXPECT_EQ((std::vector<unsigned char>{0x11}), key.exponent);
  // "abc" fails for its odd length and "zz" for its digits; each leaves only its own part empty.
  EXPECT_TRUE(ConfigFileKeyFromHex("abc", "zz").modulus.empty());
  EXPECT_TRUE(ConfigFileKeyFromHex("abc", "zz").exponent.empty());
}

}  // namespace
