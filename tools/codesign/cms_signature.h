#ifndef TOOLS_CODESIGN_CMS_SIGNATURE_H_
#define TOOLS_CODESIGN_CMS_SIGNATURE_H_

#include <optional>
#include <string>
#include <vector>

#include "tools/codesign/openssl_handles.h"
#include "tools/codesign/signed_file.h"

// The signature itself: a detached CMS SignedData whose content is the SHA-256 of the signed
// bytes, carrying the signer's certificate and its chain.
namespace codesign {

struct SigningIdentity {
  CertificatePtr certificate;
  PrivateKeyPtr key;
  CertificateStackPtr chain;
};

// Reads the signer's certificate, its private key and (optional, empty path) the chain
// certificates from PEM files. False with `error` when a file cannot be read or the key does
// not belong to the certificate.
bool LoadSigningIdentity(const std::string& certificatePath, const std::string& keyPath,
                         const std::string& chainPath, SigningIdentity& identity,
                         std::string& error);

// The DER signature over `digest`; empty on failure.
std::vector<unsigned char> CreateSignature(const Sha256Digest& digest,
                                           const SigningIdentity& identity);

// A parsed signature with exactly one signer whose certificate it carries.
class ParsedSignature {
 public:
  // Empty for anything else than such a signature.
  static std::optional<ParsedSignature> Parse(const std::vector<unsigned char>& der);

  // True when the signature was made over exactly `digest` by the signer's key.
  bool Covers(const Sha256Digest& digest) const;

  X509* signer() const { return signer_; }
  STACK_OF(X509) * certificates() const { return certificates_.get(); }

 private:
  ParsedSignature(CmsPtr cms, CertificateStackPtr certificates, X509* signer);

  CmsPtr cms_;
  CertificateStackPtr certificates_;
  X509* signer_;  // one of certificates_
};

}  // namespace codesign

#endif  // TOOLS_CODESIGN_CMS_SIGNATURE_H_
