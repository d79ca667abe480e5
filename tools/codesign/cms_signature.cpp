/*
 * Makes and checks detached CMS signatures over a SHA-256 digest with OpenSSL. LoadSigningIdentity
 * reads certificate, key and chain from PEM files, and CreateSignature turns them and a digest
 * into DER bytes. On the checking side, Parse accepts those bytes only in one narrow shape and
 * finds the signer's certificate, and Covers then tells whether the signature fits a given digest.
 * Whether the signer is to be trusted is not decided here.
 */
#include "tools/codesign/cms_signature.h"

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>

#include <climits>

namespace codesign {
namespace {

BioPtr OpenFile(const std::string& path) { return BioPtr(BIO_new_file(path.c_str(), "rb")); }

BioPtr MemoryOf(const void* data, size_t length) {
  // OpenSSL takes the length as an int, and a negative one would make it look for a closing null
  // instead. The BIO reads the caller's memory without copying it, so `data` must outlive it.
  if (length > INT_MAX) return BioPtr();
  return BioPtr(BIO_new_mem_buf(data, static_cast<int>(length)));
}

// Every certificate of a PEM file, in file order.
bool ReadCertificates(const std::string& path, STACK_OF(X509) * certificates) {
  BioPtr file = OpenFile(path);
  if (!file) return false;
  for (;;) {
    CertificatePtr certificate(PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr));
    if (!certificate) break;
    if (sk_X509_push(certificates, certificate.get()) <= 0) return false;
    // The push takes over the pointer without adding a reference, so ownership is given up only
    // once it has succeeded; otherwise the certificate would be leaked or freed twice.
    certificate.release();
  }
  // The loop ends on the missing next certificate; that is not an error.
  ERR_clear_error();
  return true;
}

}  // namespace

bool LoadSigningIdentity(const std::string& certificatePath, const std::string& keyPath,
                         const std::string& chainPath, SigningIdentity& identity,
                         std::string& error) {
  BioPtr certificateFile = OpenFile(certificatePath);
  if (certificateFile) {
    identity.certificate.reset(PEM_read_bio_X509(certificateFile.get(), nullptr, nullptr, nullptr));
  }
  if (!identity.certificate) {
    error = certificatePath + ": no certificate could be read";
    return false;
  }
  BioPtr keyFile = OpenFile(keyPath);
  if (keyFile) {
    identity.key.reset(PEM_read_bio_PrivateKey(keyFile.get(), nullptr, nullptr, nullptr));
  }
  if (!identity.key) {
    error = keyPath + ": no private key could be read";
    return false;
  }
  // Catches a mismatched pair here, with both paths in the message, instead of at signing time.
  if (X509_check_private_key(identity.certificate.get(), identity.key.get()) != 1) {
    error = keyPath + ": the key does not belong to " + certificatePath;
    return false;
  }
  // An empty chain path is allowed and leaves an empty stack.
  identity.chain = NewCertificateStack();
  if (!identity.chain ||
      (!chainPath.empty() && !ReadCertificates(chainPath, identity.chain.get()))) {
    error = chainPath + ": the chain could not be read";
    return false;
  }
  ERR_clear_error();
  return true;
}

std::vector<unsigned char> CreateSignature(const Sha256Digest& digest,
                                           const SigningIdentity& identity) {
  // The digest's 32 bytes are themselves the signed content. CMS_DETACHED leaves them out of the
  // result, so the checker must supply them again, and CMS_BINARY stops line-ending conversion,
  // which could alter bytes that happen to look like line breaks. An empty vector means failure.
  BioPtr content = MemoryOf(digest.data(), digest.size());
  if (!content) return {};
  CmsPtr cms(CMS_sign(identity.certificate.get(), identity.key.get(), identity.chain.get(),
                      content.get(), CMS_DETACHED | CMS_BINARY | CMS_NOSMIMECAP));
  BioPtr out(BIO_new(BIO_s_mem()));
  if (!cms || !out || i2d_CMS_bio(out.get(), cms.get()) != 1) {
    ERR_clear_error();
    return {};
  }
  const unsigned char* data = nullptr;
  const long length = BIO_get_mem_data(out.get(), &data);
  if (length <= 0) return {};
  // `data` points into `out`, so the bytes are copied before it is freed.
  return std::vector<unsigned char>(data, data + length);
}

// `signer` is borrowed from `certificates`, which must live as long as it is used.
ParsedSignature::ParsedSignature(CmsPtr cms, CertificateStackPtr certificates, X509* signer)
    : cms_(std::move(cms)), certificates_(std::move(certificates)), signer_(signer) {}

std::optional<ParsedSignature> ParsedSignature::Parse(const std::vector<unsigned char>& der) {
  BioPtr input = MemoryOf(der.data(), der.size());
  if (!input) return std::nullopt;
  CmsPtr cms(d2i_CMS_bio(input.get(), nullptr));
  ERR_clear_error();
  // A signature that carries its own content is refused, as it could be valid for something other
  // than the digest at hand.
  if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed ||
      CMS_is_detached(cms.get()) != 1) {
    return std::nullopt;
  }
  STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
  // With exactly one signer there is no doubt whose signature Covers confirms.
  if (signers == nullptr || sk_CMS_SignerInfo_num(signers) != 1) return std::nullopt;
  CertificateStackPtr certificates(CMS_get1_certs(cms.get()));
  if (!certificates) return std::nullopt;
  CMS_SignerInfo* signerInfo = sk_CMS_SignerInfo_value(signers, 0);
  X509* signer = nullptr;
  for (int i = 0; i < sk_X509_num(certificates.get()); ++i) {
    X509* candidate = sk_X509_value(certificates.get(), i);
    // Zero means that the certificate matches the identifier in the signer info; the order of the
    // certificates does not matter.
    if (CMS_SignerInfo_cert_cmp(signerInfo, candidate) == 0) {
      signer = candidate;
      break;
    }
  }
  if (signer == nullptr) return std::nullopt;
  return ParsedSignature(std::move(cms), std::move(certificates), signer);
}

bool ParsedSignature::Covers(const Sha256Digest& digest) const {
  BioPtr content = MemoryOf(digest.data(), digest.size());
  if (!content) return false;
  // The signer's chain is judged separately, against the trust anchors and for code signing.
  const bool verified = CMS_verify(cms_.get(), nullptr, nullptr, content.get(), nullptr,
                                   CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) == 1;
  ERR_clear_error();
  return verified;
}

}  // namespace codesign
