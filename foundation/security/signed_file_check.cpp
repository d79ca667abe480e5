/*
 * Decides whether an RSA signature with message recovery carries the digest of a file sample or of
 * a buffer. The request is screened first, then the digest is computed, and only then is the
 * signature decoded and its recovered message compared with that digest. The first step that fails
 * sets the status the caller sees. Until the comparison, SIGNATURE_VERIFIED only means that the
 * next step may run.
 */
#include "foundation/security/signed_file_check.h"

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/base64.h>
#include <cryptopp/integer.h>
#include <cryptopp/md5.h>
#include <cryptopp/pssr.h>
#include <cryptopp/rsa.h>
#include <cryptopp/secblock.h>
#include <cryptopp/sha.h>

#include <algorithm>
#include <exception>

namespace {

bool InputMissing(const SignatureCheckRequest& request) {
  return request.modulus == nullptr || request.exponent == nullptr || request.expectedSize == 0 ||
         request.signatureBase64.empty() ||
         // A length past the bytes given would read beyond them.
         request.modulusLength > request.modulus->size() ||
         request.exponentLength > request.exponent->size();
}

// The digest the signature must carry; a status other than SIGNATURE_VERIFIED when there is none.
SignatureCheckStatus DigestOf(const SignatureCheckRequest& request,
                              std::vector<unsigned char>& digest) {
  const bool bufferKind =
      request.digestKind == DIGEST_BUFFER_MD5 || request.digestKind == DIGEST_BUFFER_SHA256;
  // Has to precede the std::min below, which would otherwise shorten the input unnoticed: with a
  // 4-byte buffer and expectedSize 5 it would digest 4 bytes instead of reporting missing input.
  if (bufferKind && request.expectedSize > request.buffer.size()) return SIGNATURE_INPUT_MISSING;
  const size_t bufferLength =
      static_cast<size_t>(std::min<uint64_t>(request.expectedSize, request.buffer.size()));
  switch (request.digestKind) {
    case DIGEST_BUFFER_SHA256:
      ComputeSHA256Digest(request.buffer.data(), bufferLength, digest);
      return SIGNATURE_VERIFIED;
    case DIGEST_BUFFER_MD5:
      ComputeMD5Digest(request.buffer.data(), bufferLength, digest);
      return SIGNATURE_VERIFIED;
    case DIGEST_FILE_SAMPLE_MD5:
      break;
    default:
      return SIGNATURE_INPUT_MISSING;
  }
  uint64_t fileSize = 0;
  CryptoPP::Weak::MD5 md5;
  const SignatureCheckStatus status =
      ReadFileSample(request.filePath, fileSize,
                     [&md5](const unsigned char* data, size_t length) { md5.Update(data, length); });
  if (status != SIGNATURE_VERIFIED) return status;
  digest.assign(CryptoPP::Weak::MD5::DIGESTSIZE, 0);
  md5.Final(digest.data());
  // The size is compared after sampling, so an unreadable file gives SIGNATURE_FILE_ERROR whatever
  // size was expected. On a mismatch `digest` is already filled, but the caller returns before
  // using it.
  return fileSize == request.expectedSize ? SIGNATURE_VERIFIED : SIGNATURE_SIZE_MISMATCH;
}

std::string DecodeBase64(const std::string& text) {
  CryptoPP::Base64Decoder decoder;
  decoder.Put(reinterpret_cast<const CryptoPP::byte*>(text.data()), text.size());
  // Must come before the size is asked for: ending the message flushes the last partial Base64
  // group, so MaxRetrievable then counts the final bytes too.
  decoder.MessageEnd();
  std::string bytes(static_cast<size_t>(decoder.MaxRetrievable()), '\0');
  decoder.Get(reinterpret_cast<CryptoPP::byte*>(bytes.data()), bytes.size());
  return bytes;
}

SignatureCheckStatus RecoverAndCompare(const SignatureCheckRequest& request,
                                       const std::vector<unsigned char>& digest) {
  CryptoPP::RSA::PublicKey key;
  key.Initialize(CryptoPP::Integer(request.modulus->data(), request.modulusLength),
                 CryptoPP::Integer(request.exponent->data(), request.exponentLength));
  const CryptoPP::RSASS<CryptoPP::PSSR, CryptoPP::SHA1>::Verifier verifier(key);
  const std::string signature = DecodeBase64(request.signatureBase64);
  // Zeroed when it goes.
  CryptoPP::SecByteBlock message(verifier.MaxRecoverableLength());
  const CryptoPP::DecodingResult result = verifier.RecoverMessage(
      message.data(), nullptr, 0, reinterpret_cast<const CryptoPP::byte*>(signature.data()),
      signature.size());
  if (!result.isValidCoding) return SIGNATURE_RECOVERY_FAILED;
  // The length is tested first because std::equal covers only digest.size() bytes; an MD5 digest
  // with a 17th byte appended would match on its first 16.
  const bool same = result.messageLength == digest.size() &&
                    std::equal(digest.begin(), digest.end(), message.begin());
  return same ? SIGNATURE_VERIFIED : SIGNATURE_DIGEST_MISMATCH;
}

}  // namespace

SignatureCheckStatus VerifyFileSignature(const SignatureCheckRequest& request) {
  if (InputMissing(request)) return SIGNATURE_INPUT_MISSING;
  // Crypto++ reports a key it refuses by throwing, and allocation can throw as well; the handlers
  // turn both into a status, so callers need no try block for them.
  try {
    std::vector<unsigned char> digest;
    const SignatureCheckStatus status = DigestOf(request, digest);
    if (status != SIGNATURE_VERIFIED) return status;
    return RecoverAndCompare(request, digest);
  } catch (const CryptoPP::Exception&) {
    return SIGNATURE_CRYPTO_ERROR;
  } catch (const std::exception&) {
    return SIGNATURE_CRYPTO_ERROR;
  }
}

int ComputeMD5Digest(const unsigned char* data, size_t length, std::vector<unsigned char>& digest) {
  CryptoPP::Weak::MD5 md5;
  digest.assign(CryptoPP::Weak::MD5::DIGESTSIZE, 0);
  md5.CalculateDigest(digest.data(), data, length);
  return 0;
}

int ComputeSHA256Digest(const unsigned char* data, size_t length,
                        std::vector<unsigned char>& digest) {
  CryptoPP::SHA256 sha256;
  digest.assign(CryptoPP::SHA256::DIGESTSIZE, 0);
  sha256.CalculateDigest(digest.data(), data, length);
  return 0;
}
