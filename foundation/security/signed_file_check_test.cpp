/*
 * Tests the signature check end to end with keys made at run time, and the file sampling on its
 * own. The fixture writes a small file into a temporary folder and builds a request that verifies.
 * The failure table alters a fresh copy of that request for each case, so no change carries over
 * to the next. The sampling tests grow files with resize_file and write only the few bytes they
 * look for, which lets them reach large sizes cheaply.
 */
#include "foundation/security/signed_file_check.h"

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/base64.h>
#include <cryptopp/md5.h>
#include <cryptopp/osrng.h>
#include <cryptopp/pssr.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The whole sample of the file at `path`.
SignatureCheckStatus CollectSample(const std::string& path, uint64_t& fileSize, Bytes& sample) {
  sample.clear();
  return ReadFileSample(path, fileSize, [&sample](const unsigned char* data, size_t length) {
    sample.insert(sample.end(), data, data + length);
  });
}

Bytes Md5Of(const std::string& text) {
  Bytes digest(CryptoPP::Weak::MD5::DIGESTSIZE);
  CryptoPP::Weak::MD5().CalculateDigest(
      digest.data(), reinterpret_cast<const CryptoPP::byte*>(text.data()), text.size());
  return digest;
}

Bytes Sha256Of(const std::string& text) {
  Bytes digest(CryptoPP::SHA256::DIGESTSIZE);
  CryptoPP::SHA256().CalculateDigest(
      digest.data(), reinterpret_cast<const CryptoPP::byte*>(text.data()), text.size());
  return digest;
}

Bytes Encoded(const CryptoPP::Integer& number) {
  Bytes bytes(number.MinEncodedSize());
  number.Encode(bytes.data(), bytes.size());
  return bytes;
}

std::string Base64(const Bytes& bytes) {
  // False turns line breaks off, so the text is one unbroken run. With no sink attached, the
  // encoded bytes stay in the encoder until Get takes them.
  CryptoPP::Base64Encoder encoder(nullptr, false);
  encoder.Put(bytes.data(), bytes.size());
  encoder.MessageEnd();
  std::string text(static_cast<size_t>(encoder.MaxRetrievable()), '\0');
  encoder.Get(reinterpret_cast<CryptoPP::byte*>(text.data()), text.size());
  return text;
}

// A key pair of the signer's kind, made for each test; the exponent is one byte, as in the
// program's own key.
class SigningKey {
 public:
  SigningKey() {
    // Signatures are 128 bytes, as long as the modulus, so the longest message signed here, a
    // 32-byte SHA-256 digest, still fits beside the salt and hash of PSSR.
    key_.Initialize(rng_, 1024, 17);
    modulus_ = Encoded(key_.GetModulus());
    exponent_ = Encoded(key_.GetPublicExponent());
  }

  // The Base64 signature that carries `message`.
  std::string Sign(const Bytes& message) {
    const CryptoPP::RSASS<CryptoPP::PSSR, CryptoPP::SHA1>::Signer signer(key_);
    Bytes signature(signer.MaxSignatureLength());
    // The null pointer and 0 say that no part of the message travels outside the signature. The
    // check recovers with the same empty part, so both sides must agree on it.
    signature.resize(signer.SignMessageWithRecovery(rng_, message.data(), message.size(), nullptr,
                                                    0, signature.data()));
    return Base64(signature);
  }

  const Bytes& modulus() const { return modulus_; }
  const Bytes& exponent() const { return exponent_; }

 private:
  CryptoPP::AutoSeededRandomPool rng_;
  CryptoPP::InvertibleRSAFunction key_;
  Bytes modulus_;
  Bytes exponent_;
};

class SignedFileCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, since mkdtemp puts the folder's real name over the six X characters.
    char pattern[] = "/tmp/zov-signed-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    folder_ = pattern;
    path_ = folder_ + "/Q3Config.xml";
    std::ofstream(path_, std::ios::binary) << content_;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // A request for the file, signed over its digest.
  SignatureCheckRequest FileRequest() {
    SignatureCheckRequest request;
    request.digestKind = DIGEST_FILE_SAMPLE_MD5;
    request.filePath = path_;
    request.expectedSize = content_.size();
    UseKey(request, key_);
    request.signatureBase64 = key_.Sign(Md5Of(content_));
    return request;
  }

  static void UseKey(SignatureCheckRequest& request, const SigningKey& key) {
    // The request keeps addresses of the key's own vectors, so the key must outlive it; the
    // fixture's key lasts for the whole test.
    request.modulus = &key.modulus();
    request.modulusLength = static_cast<uint32_t>(key.modulus().size());
    request.exponent = &key.exponent();
    request.exponentLength = static_cast<uint32_t>(key.exponent().size());
  }

  SigningKey key_;
  std::string folder_;
  std::string path_;
  const std::string content_ = "<config><key>value</key></config>";
};

TEST_F(SignedFileCheckTest, SignatureOverTheDigestVerifiesForEachKind) {
  EXPECT_EQ(SIGNATURE_VERIFIED, VerifyFileSignature(FileRequest()));

  // Only the first expectedSize bytes of a buffer are signed.
  const std::string data = "signed bytes|unsigned tail";
  const Bytes buffer(data.begin(), data.end());
  for (const auto& [kind, digest] : {std::pair{DIGEST_BUFFER_MD5, Md5Of("signed bytes")},
                                     std::pair{DIGEST_BUFFER_SHA256, Sha256Of("signed bytes")}}) {
    SCOPED_TRACE(kind);
    SignatureCheckRequest request;
    request.digestKind = kind;
    request.buffer = buffer;
    // The length of "signed bytes". The 14 bytes after it must stay out of the digest, or it would
    // differ from the signed one.
    request.expectedSize = 12;
    UseKey(request, key_);
    request.signatureBase64 = key_.Sign(digest);
    EXPECT_EQ(SIGNATURE_VERIFIED, VerifyFileSignature(request));
  }
}

TEST_F(SignedFileCheckTest, EachFailureHasItsStatus) {
  const Bytes digest = Md5Of(content_);
  // Used twice: in Base64 as a signature of the right length but without valid coding, and as a
  // modulus of zero.
  const Bytes zeros(128, 0);
  const Bytes shortBuffer(4, 'x');
  SigningKey otherKey;
  struct Case {
    const char* name;
    std::function<void(SignatureCheckRequest&)> change;
    SignatureCheckStatus expected;
  };
  const std::vector<Case> cases = {
      {"no modulus, and the file is not read",
       [&](SignatureCheckRequest& r) {
         // The path is broken as well: if the file were opened first, the status would be
         // SIGNATURE_FILE_ERROR, so the expected one shows that the key is checked before the
         // file.
         r.modulus = nullptr;
         r.filePath = folder_ + "/missing";
       },
       SIGNATURE_INPUT_MISSING},
      {"no exponent", [](SignatureCheckRequest& r) { r.exponent = nullptr; },
       SIGNATURE_INPUT_MISSING},
      {"expected size 0", [](SignatureCheckRequest& r) { r.expectedSize = 0; },
       SIGNATURE_INPUT_MISSING},
      {"no signature", [](SignatureCheckRequest& r) { r.signatureBase64.clear(); },
       SIGNATURE_INPUT_MISSING},
      {"modulus length past its bytes", [](SignatureCheckRequest& r) { r.modulusLength += 1; },
       SIGNATURE_INPUT_MISSING},
      {"buffer shorter than the expected size",
       [&](SignatureCheckRequest& r) {
         r.digestKind = DIGEST_BUFFER_SHA256;
         r.buffer = shortBuffer;
         r.expectedSize = 5;
       },
       SIGNATURE_INPUT_MISSING},
      {"digest kind without a digest", [](SignatureCheckRequest& r) { r.digestKind = 2; },
       SIGNATURE_INPUT_MISSING},
      {"missing file", [&](SignatureCheckRequest& r) { r.filePath = folder_ + "/missing"; },
       SIGNATURE_FILE_ERROR},
      {"empty file",
       [&](SignatureCheckRequest& r) {
         r.filePath = folder_ + "/empty";
         std::ofstream(r.filePath);
       },
       SIGNATURE_FILE_ERROR},
      {"other size than expected", [](SignatureCheckRequest& r) { r.expectedSize += 1; },
       SIGNATURE_SIZE_MISMATCH},
      {"signature over another file",
       [&](SignatureCheckRequest& r) { r.signatureBase64 = key_.Sign(Md5Of("other")); },
       SIGNATURE_DIGEST_MISMATCH},
      {"message is a prefix of the digest",
       [&](SignatureCheckRequest& r) {
         // These 15 bytes agree with the digest as far as they go, so the length comparison has to
         // reject them; the next case does the same with 17 bytes.
         r.signatureBase64 = key_.Sign(Bytes(digest.begin(), digest.end() - 1));
       },
       SIGNATURE_DIGEST_MISMATCH},
      {"message is the digest and more",
       [&](SignatureCheckRequest& r) {
         Bytes longer = digest;
         longer.push_back(0);
         r.signatureBase64 = key_.Sign(longer);
       },
       SIGNATURE_DIGEST_MISMATCH},
      {"no valid coding under the key",
       [&](SignatureCheckRequest& r) { r.signatureBase64 = Base64(zeros); },
       SIGNATURE_RECOVERY_FAILED},
      {"signed with another key",
       [&](SignatureCheckRequest& r) { r.signatureBase64 = otherKey.Sign(digest); },
       SIGNATURE_RECOVERY_FAILED},
      {"key the library refuses",
       [&](SignatureCheckRequest& r) {
         r.modulus = &zeros;
         r.modulusLength = static_cast<uint32_t>(zeros.size());
       },
       SIGNATURE_CRYPTO_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignatureCheckRequest request = FileRequest();
    c.change(request);
    EXPECT_EQ(c.expected, VerifyFileSignature(request));
  }
}

TEST_F(SignedFileCheckTest, LargeFilesAreSampledInChunksAtFixedSteps) {
  constexpr uint64_t kMiB = 1 << 20;
  struct Case {
    uint64_t size;
    uint64_t step;
    uint64_t chunks;
  };
  // The count is size / step + 1. For 1048576 bytes, 1048576 / 102400 gives 10, so 11 chunks;
  // 1126400 is exactly 11 steps, so 12. The sizes 10 and 100 MiB are the first to use the next
  // larger step, and each gives 10 + 1 chunks again.
  const std::vector<Case> cases = {
      {kMiB, 102400, 11},
      {1126400, 102400, 12},  // the last chunk starts at the end of the file
      {1126500, 102400, 12},  // the last chunk runs past the end
      {10 * kMiB, 1024000, 11},
      {100 * kMiB, 10240000, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string path = folder_ + "/large";
    {
      // The cases share one path, so truncating drops the previous case's markers; the resize then
      // extends the empty file with bytes that read as zeros.
      std::ofstream(path, std::ios::trunc);
      std::filesystem::resize_file(path, c.size);
      // A marker at each chunk's offset; the file's last bytes are 0xff.
      std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
      // The bound keeps a marker from making the file longer. At 1126400 bytes the twelfth offset
      // is the end itself and gets none; at 1126500 it lies 100 bytes before the end and does.
      for (uint64_t i = 0; i * c.step + 4 <= c.size; ++i) {
        file.seekp(static_cast<std::streamoff>(i * c.step));
        file << 'M' << static_cast<char>(i) << "ZZ";
      }
      file.seekp(static_cast<std::streamoff>(c.size - 50));
      file << std::string(50, '\xff');
    }
    uint64_t fileSize = 0;
    Bytes sample;
    ASSERT_EQ(SIGNATURE_VERIFIED, CollectSample(path, fileSize, sample));
    EXPECT_EQ(c.size, fileSize);
    ASSERT_EQ(c.chunks * 4096, sample.size());
    for (uint64_t i = 0; i < c.chunks; ++i) {
      const uint64_t offset = i * c.step;
      const unsigned char* chunk = sample.data() + i * 4096;
      if (offset + 4 <= c.size - 50) {
        EXPECT_EQ('M', chunk[0]) << "chunk " << i;
        EXPECT_EQ(i, chunk[1]) << "chunk " << i;
      }
      // The file's last bytes are read; past its end a chunk holds zeros.
      for (uint64_t j = 0; j < 4096; ++j) {
        const uint64_t position = offset + j;
        if (position < c.size - 50) continue;
        // In the 1126500-byte case the last chunk starts at 1126400, so its bytes 50 to 99 must be
        // 0xff and those from 100 on zero.
        const unsigned char expected = position < c.size ? 0xff : 0;
        if (chunk[j] != expected) {
          ADD_FAILURE() << "chunk " << i << " byte " << j << " is " << int(chunk[j]);
          break;
        }
      }
    }
  }
}

TEST_F(SignedFileCheckTest, SparseFileIsSampledWithoutHoldingItsApparentSize) {
  // 256 GiB that hold no blocks: a sample held whole would take 110 MB.
  const std::string path = folder_ + "/sparse";
  std::ofstream(path, std::ios::trunc);
  std::filesystem::resize_file(path, uint64_t{1} << 38);
  // ru_maxrss is a peak that does not fall again, so memory used by earlier tests could hide the
  // growth; a child process measures its own.
  const pid_t child = fork();
  if (child == 0) {
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    SignatureCheckRequest request = FileRequest();
    request.filePath = path;
    const SignatureCheckStatus status = VerifyFileSignature(request);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const long grownKiB = after.ru_maxrss - before.ru_maxrss;
    // The size mismatch shows that the sample was read to its end, because sizes are compared only
    // afterwards. That sample is 26844 chunks of 4096 bytes, far above the 40 MiB allowed. _exit
    // keeps the child from running TearDown and deleting the folder the parent still uses.
    _exit(status == SIGNATURE_SIZE_MISMATCH && grownKiB < 40 * 1024 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(SignedFileCheckTest, FifoOrDeviceIsNoFileToSample) {
  const std::string fifo = folder_ + "/fifo";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  // Opening a FIFO to read normally blocks until a writer comes, and /dev/zero has no end, so a
  // sampler that took either for a file could hang here.
  for (const std::string& path : {fifo, std::string("/dev/zero"), folder_}) {
    uint64_t fileSize = 0;
    Bytes sample;
    EXPECT_EQ(SIGNATURE_FILE_ERROR, CollectSample(path, fileSize, sample)) << path;
  }
}

TEST_F(SignedFileCheckTest, FileUnderOneMebibyteIsTakenWhole) {
  // One byte less than 2^20, the largest size still taken whole; one byte more would give 11
  // chunks.
  const std::string content(1048575, 'q');
  std::ofstream(path_, std::ios::binary | std::ios::trunc) << content;
  uint64_t fileSize = 0;
  Bytes sample;
  ASSERT_EQ(SIGNATURE_VERIFIED, CollectSample(path_, fileSize, sample));
  EXPECT_EQ(Bytes(content.begin(), content.end()), sample);
}

}  // namespace
