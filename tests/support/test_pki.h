#ifndef TESTS_SUPPORT_TEST_PKI_H_
#define TESTS_SUPPORT_TEST_PKI_H_

#include <string>

namespace testing_support {

// Names in the test certificates. The CA names carry the organisation too, so that a check
// that looks for it anywhere in a chain, not in the signer's own name, is caught out.
inline constexpr char kTestPkiOrganisation[] = "Zelvo Orvane, Inc.";
inline constexpr char kTestPkiLeafName[] =
    "Developer ID Application: Zelvo Orvane, Inc. (ZOV7TEST01)";
inline constexpr char kTestPkiIntermediateName[] = "Zelvo Orvane, Inc. Test Code Signing CA";
inline constexpr char kTestPkiRootName[] = "Zelvo Orvane, Inc. Test Root CA";
inline constexpr char kTestPkiOtherOrganisation[] = "Other Maker Ltd.";
inline constexpr char kTestPkiOtherLeafName[] =
    "Developer ID Application: Other Maker Ltd. (OTHER00001)";

// A certificate, its private key and the certificates above it (issuers first, root last), as
// PEM files.
struct TestSigningIdentity {
  std::string certificate;
  std::string key;
  std::string chain;
};

// A throw-away PKI for code-signing tests, made fresh each time; no private key of it is ever
// kept. Every certificate and key is a PEM file in one folder.
struct TestPki {
  std::string folder;
  // Holds only the root certificate: the trust anchors of the tests.
  std::string trustAnchorFolder;
  std::string rootCertificate;
  std::string intermediateCertificate;
  // Code signing, valid now, issued by the intermediate.
  TestSigningIdentity leaf;
  // The same organisation, expired yesterday.
  TestSigningIdentity expiredLeaf;
  // The same organisation, for TLS servers on 127.0.0.1 or localhost only: no code-signing use.
  TestSigningIdentity serverLeaf;
  // A valid code-signing certificate of another organisation under the same intermediate.
  TestSigningIdentity otherMakerLeaf;
  // The leaf's names, issued by a root that has the trusted root's name but its own key.
  TestSigningIdentity foreignLeaf;
};

// Signs the file at `path` with `identity` through the code-signing tool at `codesignTool`.
bool SignWithIdentity(const std::string& codesignTool, const std::string& path,
                      const TestSigningIdentity& identity);

// From now on the code-signature check signs and checks with the tool at `codesignTool`, trusts
// `pki`'s root and accepts its organisation's signers (the platform settings for tests).
void TrustTestPki(const std::string& codesignTool, const TestPki& pki);

// Makes every certificate and key in `folder`, which must exist. False with `error`.
bool CreateTestPki(const std::string& folder, TestPki& pki, std::string& error);

// A new temporary folder holding a fresh PKI, removed with everything in it at the end. Tests
// may put their own files in folder().
class ScopedTestPki {
 public:
  ScopedTestPki();
  ~ScopedTestPki();
  ScopedTestPki(const ScopedTestPki&) = delete;
  ScopedTestPki& operator=(const ScopedTestPki&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const TestPki& pki() const { return pki_; }
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  TestPki pki_;
  std::string error_;
};

}  // namespace testing_support

#endif  // TESTS_SUPPORT_TEST_PKI_H_
