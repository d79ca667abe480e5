#ifndef FOUNDATION_SECURITY_SIGNED_FILE_CHECK_H_
#define FOUNDATION_SECURITY_SIGNED_FILE_CHECK_H_

#include <cstdint>
#include <span>
#include <functional>
#include <string>
#include <vector>

// The signed data-file check: an RSA signature with message recovery (PSSR, MGF1, SHA-1) must
// carry exactly the digest of the signed bytes as its message. The key is the caller's.
// Thread safety: no state; any thread. Nothing is logged.

enum SignatureDigestKind : int32_t {
  DIGEST_FILE_SAMPLE_MD5 = 0,  // MD5 of the file sample of `filePath`
  DIGEST_BUFFER_MD5 = 1,       // MD5 of `buffer`
  DIGEST_BUFFER_SHA256 = 3,    // SHA-256 of `buffer`
};

// Filled by the caller; the check only reads it.
struct SignatureCheckRequest {
  int32_t digestKind = DIGEST_FILE_SAMPLE_MD5;
  std::string filePath;
  std::span<const unsigned char> buffer;
  // Kind 0: the size the file must have; kinds 1 and 3: how many bytes of `buffer` to digest.
  uint64_t expectedSize = 0;
  // Unsigned big-endian numbers; null means absent. The lengths may not exceed the bytes.
  const std::vector<unsigned char>* modulus = nullptr;
  uint32_t modulusLength = 0;
  const std::vector<unsigned char>* exponent = nullptr;
  uint32_t exponentLength = 0;
  std::string signatureBase64;
};

enum SignatureCheckStatus : uint32_t {
  SIGNATURE_VERIFIED = 0,
  SIGNATURE_CRYPTO_ERROR = 1,
  // Also: a key length beyond its bytes, `expectedSize` beyond `buffer`, an unknown digest kind.
  SIGNATURE_INPUT_MISSING = 2,
  SIGNATURE_RECOVERY_FAILED = 3,
  SIGNATURE_FILE_ERROR = 4,
  SIGNATURE_SIZE_MISMATCH = 5,
  SIGNATURE_DIGEST_MISMATCH = 6,
};

SignatureCheckStatus VerifyFileSignature(const SignatureCheckRequest& request);

// The file sample that kind 0 digests: a file under 2^20 bytes whole; a larger one as chunks of
// 4096 bytes at every multiple of a step (102400 bytes under 10 x 2^20, 1024000 under
// 100 x 2^20, 10240000 above), size / step + 1 chunks, a chunk past the end filled with zeros.
// The signer samples the same way, so these numbers are part of the signed-file format.
// The sample goes to `consume` piece by piece, in order, so memory stays bounded by one piece
// whatever size the file claims (a sparse file can claim terabytes it does not hold).
// Returns SIGNATURE_VERIFIED (0) or SIGNATURE_FILE_ERROR (4) for a missing, empty or
// unreadable file; `fileSize` is set once the size is known.
using SampleConsumer = std::function<void(const unsigned char* data, size_t length)>;
SignatureCheckStatus ReadFileSample(const std::string& path, uint64_t& fileSize,
                                    const SampleConsumer& consume);

// MD5 (16 bytes) and SHA-256 (32 bytes) of `length` bytes at `data`; return 0.
int ComputeMD5Digest(const unsigned char* data, size_t length, std::vector<unsigned char>& digest);
int ComputeSHA256Digest(const unsigned char* data, size_t length,
                        std::vector<unsigned char>& digest);

#endif  // FOUNDATION_SECURITY_SIGNED_FILE_CHECK_H_
