#ifndef TOOLS_CODESIGN_SIGNED_FILE_H_
#define TOOLS_CODESIGN_SIGNED_FILE_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// A signed file is its content, then the DER signature, then the signature's length as eight
// big-endian bytes, then the eight-byte magic. Loaders of executables and libraries ignore
// bytes past what their headers describe, so a signed program still runs.
namespace codesign {

using Sha256Digest = std::array<unsigned char, 32>;

inline constexpr char kSignatureMagic[8] = {'Z', 'o', 'v', 'C', 'S', 'i', 'g', '1'};
inline constexpr uint64_t kTrailerSize = 16;
// A certificate chain and one signer fit many times over; anything larger is not ours.
inline constexpr uint64_t kMaxSignatureSize = 1 << 20;
// Largest content handed back whole (a bundle's manifest).
inline constexpr uint64_t kMaxKeptContent = 64ull << 20;

enum class SignedFileStatus { kOk, kNotFound, kNotRegular, kUnsigned, kMalformed, kReadError };

struct SignedFile {
  uint64_t contentLength = 0;
  Sha256Digest contentDigest{};
  std::vector<unsigned char> signature;
  // The content itself, only when asked for.
  std::string content;
};

// Reads the appended signature of the file at `path` and the SHA-256 of the content before it.
// With `keepContent`, also the content (a larger one than kMaxKeptContent is kMalformed).
SignedFileStatus ReadSignedFile(const std::string& path, bool keepContent, SignedFile& file);

// The SHA-256 of the first `length` bytes of `fd`.
bool DigestFileContent(int fd, uint64_t length, Sha256Digest& digest);

// The length of the open file's content: its size less a well-formed appended signature.
bool ContentLengthOf(int fd, uint64_t& length);

// Writes `content` from the start of `fd`.
bool WriteFileContent(int fd, const std::string& content);

// Replaces whatever follows the first `contentLength` bytes of `fd` with `signature` and its
// trailer.
bool WriteSignature(int fd, uint64_t contentLength, const std::vector<unsigned char>& signature);

}  // namespace codesign

#endif  // TOOLS_CODESIGN_SIGNED_FILE_H_
