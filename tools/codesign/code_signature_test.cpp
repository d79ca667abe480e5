/*
 * Tests signing and verifying end to end on real files, with certificates from a test PKI. A
 * typical test makes a file or small bundle, signs it, damages it or changes the anchors, and
 * compares the verdict. Cases that differ just in preparation and verdict are tables run by
 * ExpectVerdicts, and the refused signers are shared between files and bundles. Items of one kind
 * reuse one path, so each must be removed before the next is made.
 */
#include "tools/codesign/code_signature.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/support/file_test_folder.h"
#include "tests/support/test_pki.h"
#include "tools/codesign/bundle_manifest.h"

namespace codesign {
namespace {

namespace fs = std::filesystem;
using file_test::ReadFile;
using file_test::WriteFile;
using testing_support::ScopedTestPki;
using testing_support::TestSigningIdentity;

// Changes a single bit and keeps the file's length, so a failing check is due to the content and
// not to a shifted signature. `offset` must lie inside the file.
void FlipByte(const std::string& path, size_t offset) {
  std::string content = ReadFile(path);
  content[offset] = static_cast<char>(content[offset] ^ 0x01);
  WriteFile(path, content);
}

// A file or bundle made ready by `prepare` and the verdict it must get.
struct VerdictCase {
  const char* name;
  std::function<void(const std::string&)> prepare;
  CodeVerdict expected;
};

// GoogleTest builds a new fixture for each test, so files, anchors and permissions changed in one
// test do not reach another.
class CodeSignatureTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running without certificates.
  void SetUp() override { ASSERT_TRUE(pki_.ok()) << pki_.error(); }

  // A failed ASSERT leaves this helper but not the calling test, which goes on with the failure
  // recorded.
  void Sign(const TestSigningIdentity& identity, const std::string& path) {
    SigningIdentity loaded;
    std::string error;
    ASSERT_TRUE(
        LoadSigningIdentity(identity.certificate, identity.key, identity.chain, loaded, error))
        << error;
    ASSERT_TRUE(SignCode(path, loaded, error)) << error;
  }

  Verification Verify(const std::string& path) {
    // The anchors are loaded anew at every call, so a test sees the folder as it is at that
    // moment.
    return VerifyCode(path, TrustAnchors::Load(pki_.pki().trustAnchorFolder));
  }

  // A small bundle: an executable, a resource and a link between them.
  std::string MakeBundle() {
    const std::string bundle = pki_.folder() + "/Demo.app";
    fs::create_directories(bundle + "/Contents/MacOS");
    fs::create_directories(bundle + "/Contents/Resources");
    // The literal is split because a hex escape takes in all hex digits that follow: in "\x7fELF"
    // the E would become part of the number.
    WriteFile(bundle + "/Contents/MacOS/Demo",
              "\x7f"
              "ELF program bytes");
    WriteFile(bundle + "/Contents/Resources/config.xml", "<config/>");
    // Resolved from Contents/Resources, the target is Contents/MacOS/Demo, which stays inside the
    // bundle and can therefore be sealed.
    fs::create_symlink("../MacOS/Demo", bundle + "/Contents/Resources/current");
    return bundle;
  }

  std::string MakeFile(const std::string& content =
                           "\x7f"
                           "ELF library bytes") {
    const std::string path = pki_.folder() + "/ZelvoDORN.dylib";
    WriteFile(path, content);
    return path;
  }

  // Signed intact by a certificate that the anchors or its own terms refuse.
  std::vector<VerdictCase> RefusedSignerCases() {
    // The lambdas hold `this`, so the returned cases must not outlive the fixture.
    return {
        {"foreign root", [this](const std::string& path) { Sign(pki_.pki().foreignLeaf, path); },
         CodeVerdict::kNotTrusted},
        {"expired leaf", [this](const std::string& path) { Sign(pki_.pki().expiredLeaf, path); },
         CodeVerdict::kExpired},
        {"leaf without code-signing use",
         [this](const std::string& path) { Sign(pki_.pki().serverLeaf, path); },
         CodeVerdict::kWrongUsage},
    };
  }

  // Runs each case on a fresh item from `make`.
  void ExpectVerdicts(const std::vector<VerdictCase>& cases,
                      const std::function<std::string()>& make) {
    for (const VerdictCase& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string path = make();
      c.prepare(path);
      // EXPECT rather than ASSERT lets the remaining cases run, and the trace above names the one
      // that failed.
      EXPECT_EQ(c.expected, Verify(path).verdict);
      // The next item is made at the same path, and creating the bundle's link again would throw
      // if the old one were still there.
      fs::remove_all(path);
    }
  }

  ScopedTestPki pki_;
};

TEST_F(CodeSignatureTest, SignedFileKeepsItsContentAndVerifies) {
  const std::string path = MakeFile("library");
  Sign(pki_.pki().leaf, path);
  EXPECT_EQ(CodeVerdict::kValid, Verify(path).verdict);
  // The signature goes behind the content, so the first seven bytes are still "library".
  EXPECT_EQ("library", ReadFile(path).substr(0, 7));

  // Signing again replaces the signature instead of signing the old one along.
  const size_t signedSize = ReadFile(path).size();
  Sign(pki_.pki().leaf, path);
  EXPECT_EQ(CodeVerdict::kValid, Verify(path).verdict);
  // Two signatures over the same content may differ by a few bytes in length, hence the margin.
  // Keeping the old signature would add far more than 16 bytes.
  EXPECT_NEAR(signedSize, ReadFile(path).size(), 16u);
}

TEST_F(CodeSignatureTest, FileThatIsNotIntactAndTrustedFails) {
  const testing_support::TestPki& pki = pki_.pki();
  const std::vector<VerdictCase> cases = {
      {"unsigned", [](const std::string&) {}, CodeVerdict::kUnsigned},
      {"content changed",
       [&](const std::string& path) {
         Sign(pki.leaf, path);
         // Offset 3 of "\x7f" "ELF library bytes" is the F, which becomes G. The signature still
         // parses, but the digest it was made over no longer matches.
         FlipByte(path, 3);
       },
       CodeVerdict::kModified},
      {"signature changed",
       [&](const std::string& path) {
         Sign(pki.leaf, path);
         FlipByte(path, ReadFile(path).size() - 40);
       },
       CodeVerdict::kModified},
      {"bytes appended",
       [&](const std::string& path) {
         Sign(pki.leaf, path);
         // A signature has to be the last thing in the file. With four bytes behind it the file
         // counts as unsigned, not as modified.
         std::ofstream(path, std::ios::binary | std::ios::app) << "more";
       },
       CodeVerdict::kUnsigned},
      {"signature length beyond the file",
       [&](const std::string& path) {
         Sign(pki.leaf, path);
         std::string content = ReadFile(path);
         // The claimed length now exceeds what the file holds. That must be reported as a damaged
         // signature and not lead to a read outside the file.
         content[content.size() - 12] = '\x7f';
         WriteFile(path, content);
       },
       CodeVerdict::kModified},
  };
  const auto makeFile = [&] { return MakeFile(); };
  ExpectVerdicts(cases, makeFile);
  ExpectVerdicts(RefusedSignerCases(), makeFile);
  // With neither file nor folder at the path the verdict is kNotFound; a bundle lacking its
  // manifest gives kUnsigned instead.
  EXPECT_EQ(CodeVerdict::kNotFound, Verify(pki_.folder() + "/missing").verdict);
}

TEST_F(CodeSignatureTest, AnchorsDecideTrustNotNames) {
  const std::string path = MakeFile();
  Sign(pki_.pki().leaf, path);
  // The file is signed correctly throughout this test; what varies is the anchors, so the verdicts
  // depend on them alone.
  const std::string empty = pki_.folder() + "/no-anchors";
  fs::create_directory(empty);
  EXPECT_EQ(CodeVerdict::kNotTrusted, VerifyCode(path, TrustAnchors::Load(empty)).verdict);
  EXPECT_EQ(CodeVerdict::kNotTrusted, VerifyCode(path, TrustAnchors::Load("")).verdict);
  // The leaf's own issuer is no anchor: the chain must end at a root in the folder.
  const std::string intermediateOnly = pki_.folder() + "/intermediate-anchor";
  fs::create_directory(intermediateOnly);
  fs::copy_file(pki_.pki().intermediateCertificate, intermediateOnly + "/ca.pem");
  EXPECT_EQ(CodeVerdict::kNotTrusted,
            VerifyCode(path, TrustAnchors::Load(intermediateOnly)).verdict);
}

TEST_F(CodeSignatureTest, RootProcessRefusesAnchorsOthersCanWrite) {
  // The refusal applies to a process running as root, so other users cannot exercise it.
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  const std::string path = MakeFile();
  Sign(pki_.pki().leaf, path);
  // Mode 0666 lets every user write the root certificate. Its bytes stay the same, so the
  // permission alone must make the anchor unusable.
  chmod(pki_.pki().rootCertificate.c_str(), 0666);
  const TrustAnchors anchors = TrustAnchors::Load(pki_.pki().trustAnchorFolder);
  EXPECT_THAT(anchors.problem(), ::testing::HasSubstr("root.pem"));
  EXPECT_EQ(CodeVerdict::kNotTrusted, VerifyCode(path, anchors).verdict);
}

TEST_F(CodeSignatureTest, SignedBundleVerifies) {
  const std::string bundle = MakeBundle();
  Sign(pki_.pki().leaf, bundle);
  // Signing must leave a regular file here, since LoadCodeSignature turns away a manifest that is
  // a link.
  EXPECT_TRUE(fs::is_regular_file(bundle + "/" + kManifestPath));
  const Verification result = Verify(bundle);
  EXPECT_EQ(CodeVerdict::kValid, result.verdict);
  EXPECT_TRUE(result.details.empty());
}

TEST_F(CodeSignatureTest, BundleWhoseEntriesChangedBreaksTheSeal) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> change;
    std::string changeWord;  // "added", "modified" or "missing"
    // Starts with a slash because it is appended to the bundle's path to form the expected detail
    // line.
    std::string entry;
  };
  // The last two cases leave the content alone and change just the mode, which the seal covers
  // too.
  const std::vector<Case> cases = {
      {"file changed", [](const std::string& b) { WriteFile(b + "/Contents/MacOS/Demo", "evil"); },
       "modified", "/Contents/MacOS/Demo"},
      {"file added", [](const std::string& b) { WriteFile(b + "/Contents/MacOS/extra.so", "x"); },
       "added", "/Contents/MacOS/extra.so"},
      {"file added beside the manifest",
       [](const std::string& b) { WriteFile(b + "/Contents/_CodeSignature/extra", "x"); }, "added",
       "/Contents/_CodeSignature/extra"},
      {"file removed",
       [](const std::string& b) { fs::remove(b + "/Contents/Resources/config.xml"); }, "missing",
       "/Contents/Resources/config.xml"},
      {"link retargeted",
       [](const std::string& b) {
         fs::remove(b + "/Contents/Resources/current");
         // This target also lies outside the bundle, yet one detail is expected: links are looked
         // at only when the comparison with the manifest found no difference.
         fs::create_symlink("/bin/sh", b + "/Contents/Resources/current");
       },
       "modified", "/Contents/Resources/current"},
      {"file became a link",
       [](const std::string& b) {
         fs::remove(b + "/Contents/Resources/config.xml");
         fs::create_symlink("/etc/passwd", b + "/Contents/Resources/config.xml");
       },
       "modified", "/Contents/Resources/config.xml"},
      {"file made executable",
       [](const std::string& b) { chmod((b + "/Contents/Resources/config.xml").c_str(), 0755); },
       "modified", "/Contents/Resources/config.xml"},
      {"program made set-user-id",
       [](const std::string& b) { chmod((b + "/Contents/MacOS/Demo").c_str(), 04644); },
       "modified", "/Contents/MacOS/Demo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bundle = MakeBundle();
    Sign(pki_.pki().leaf, bundle);
    c.change(bundle);
    const Verification result = Verify(bundle);
    EXPECT_EQ(CodeVerdict::kSealBroken, result.verdict);
    // ElementsAre allows exactly one line, for example "file added: " followed by the bundle's
    // path and "/Contents/MacOS/extra.so". A change to one entry must not be reported for its
    // neighbours.
    EXPECT_THAT(result.details,
                ::testing::ElementsAre("file " + c.changeWord + ": " + bundle + c.entry));
    fs::remove_all(bundle);
  }
}

TEST_F(CodeSignatureTest, LinksOutOfTheBundleAreNeverSealed) {
  const std::string bundle = MakeBundle();
  // From Contents/Resources, three steps up lead past Contents and Demo.app to the folder that
  // holds the bundle.
  fs::create_symlink("../../..", bundle + "/Contents/Resources/outside");
  SigningIdentity identity;
  std::string error;
  ASSERT_TRUE(LoadSigningIdentity(pki_.pki().leaf.certificate, pki_.pki().leaf.key,
                                  pki_.pki().leaf.chain, identity, error));
  EXPECT_FALSE(SignCode(bundle, identity, error));
  EXPECT_NE(std::string::npos, error.find("Contents/Resources/outside")) << error;

  // A seal made by other means that lists the link still does not hold.
  Manifest manifest;
  // BuildManifest lists such a link without complaint; refusing it is the work of SignBundle and
  // of the verification.
  ASSERT_TRUE(BuildManifest(bundle, manifest, error)) << error;
  fs::create_directories(bundle + "/" + kSignatureFolder);
  WriteFile(bundle + "/" + kManifestPath, FormatManifest(manifest));
  // Given the manifest's own path, SignCode treats it as a single file and so passes by the link
  // test in SignBundle. The result is a well-signed manifest that matches the disk.
  Sign(pki_.pki().leaf, bundle + "/" + kManifestPath);
  const Verification result = Verify(bundle);
  // Digest, signer and entries all hold here, so the verdict comes from the final link test alone.
  EXPECT_EQ(CodeVerdict::kSealBroken, result.verdict);
  EXPECT_THAT(result.details, ::testing::ElementsAre("link leaves the bundle: " + bundle +
                                                     "/Contents/Resources/outside"));
}

TEST_F(CodeSignatureTest, BundleThatIsNotSignedIntactAndTrustedFails) {
  const testing_support::TestPki& pki = pki_.pki();
  const std::vector<VerdictCase> cases = {
      {"unsigned", [](const std::string&) {}, CodeVerdict::kUnsigned},
      {"manifest changed",
       [&](const std::string& bundle) {
         Sign(pki.leaf, bundle);
         // The damage is in the signed manifest, not in a sealed entry, so the expected verdict is
         // kModified rather than kSealBroken.
         FlipByte(bundle + "/" + kManifestPath, 30);
       },
       CodeVerdict::kModified},
      {"manifest replaced by a link",
       [&](const std::string& bundle) {
         Sign(pki.leaf, bundle);
         const std::string manifest = bundle + "/" + kManifestPath;
         // The signed manifest moves unchanged to Contents/sealed, and the link leads to it from
         // the signature folder. Its signature would still match, so it is the link itself that
         // must be refused.
         fs::rename(manifest, bundle + "/Contents/sealed");
         fs::create_symlink("../sealed", manifest);
       },
       CodeVerdict::kModified},
      {"folder without Contents",
       [](const std::string& bundle) { fs::rename(bundle + "/Contents", bundle + "/Other"); },
       CodeVerdict::kBadBundle},
  };
  const auto makeBundle = [&] { return MakeBundle(); };
  ExpectVerdicts(cases, makeBundle);
  ExpectVerdicts(RefusedSignerCases(), makeBundle);
}

}  // namespace
}  // namespace codesign
