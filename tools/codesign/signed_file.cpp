/*
 * Reads and writes signatures appended to files. Reading starts from the end: the trailer gives
 * the signature's length, which gives the content's length, and then the signature is loaded and
 * the content hashed. Writing cuts the file at the content's length and appends signature and
 * trailer again. Positions are passed with each read and write, so the functions neither use nor
 * move the descriptor's own offset. Whether a signature is genuine is not decided here.
 */
#include "tools/codesign/signed_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/files/scoped_fd.h"
#include "tools/codesign/openssl_handles.h"

namespace codesign {
namespace {

// Loops because pread may return less than asked and may be interrupted by a signal. End of file
// before `length` bytes is a failure; a length of 0 succeeds without reading.
bool ReadExactly(int fd, uint64_t offset, unsigned char* data, size_t length) {
  size_t done = 0;
  while (done < length) {
    const ssize_t count = pread(fd, data + done, length - done, static_cast<off_t>(offset + done));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    done += static_cast<size_t>(count);
  }
  return true;
}

bool WriteExactly(int fd, uint64_t offset, const unsigned char* data, size_t length) {
  size_t done = 0;
  while (done < length) {
    const ssize_t count = pwrite(fd, data + done, length - done, static_cast<off_t>(offset + done));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    done += static_cast<size_t>(count);
  }
  return true;
}

// kAbsent means no magic at the end, kMalformed means the magic with an impossible length.
enum class TrailerState { kAbsent, kMalformed, kPresent };

// Locates the signature of a file of `size` bytes from its trailer.
TrailerState ReadTrailer(int fd, uint64_t size, uint64_t& signatureLength, bool& readError) {
  readError = false;
  // Also keeps the subtractions of kTrailerSize below from wrapping around.
  if (size < kTrailerSize) return TrailerState::kAbsent;
  unsigned char trailer[kTrailerSize];
  if (!ReadExactly(fd, size - kTrailerSize, trailer, sizeof trailer)) {
    readError = true;
    return TrailerState::kAbsent;
  }
  if (std::memcmp(trailer + 8, kSignatureMagic, sizeof kSignatureMagic) != 0) {
    return TrailerState::kAbsent;
  }
  signatureLength = 0;
  // Most significant byte first: trailing bytes 04 D2 give 4 * 256 + 210 = 1234.
  for (int i = 0; i < 8; ++i) signatureLength = (signatureLength << 8) | trailer[i];
  // The last test guarantees that content length, size - 16 - signatureLength, cannot go below
  // zero. Equality is allowed and means empty content.
  if (signatureLength == 0 || signatureLength > kMaxSignatureSize ||
      signatureLength > size - kTrailerSize) {
    return TrailerState::kMalformed;
  }
  return TrailerState::kPresent;
}

}  // namespace

bool DigestFileContent(int fd, uint64_t length, Sha256Digest& digest) {
  DigestContextPtr context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return false;
  // Hashes in pieces of 64 KiB, so memory use does not grow with the file. A file shorter than
  // `length` fails instead of giving a digest of less.
  std::vector<unsigned char> buffer(1 << 16);
  uint64_t offset = 0;
  while (offset < length) {
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(buffer.size(), length - offset));
    if (!ReadExactly(fd, offset, buffer.data(), wanted)) return false;
    if (EVP_DigestUpdate(context.get(), buffer.data(), wanted) != 1) return false;
    offset += wanted;
  }
  unsigned int size = 0;
  return EVP_DigestFinal_ex(context.get(), digest.data(), &size) == 1 && size == digest.size();
}

SignedFileStatus ReadSignedFile(const std::string& path, bool keepContent, SignedFile& file) {
  // Non-blocking, so that a FIFO put in the file's place cannot hold the open.
  ScopedFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.IsValid()) {
    return errno == ENOENT ? SignedFileStatus::kNotFound : SignedFileStatus::kReadError;
  }
  struct stat status {};
  // Type and size come from the open descriptor, so they describe the very file that is read, even
  // if the path is replaced meanwhile.
  if (fstat(fd.Get(), &status) != 0) return SignedFileStatus::kReadError;
  if (!S_ISREG(status.st_mode)) return SignedFileStatus::kNotRegular;
  const uint64_t size = static_cast<uint64_t>(status.st_size);
  uint64_t signatureLength = 0;
  bool readError = false;
  const TrailerState trailer = ReadTrailer(fd.Get(), size, signatureLength, readError);
  if (readError) return SignedFileStatus::kReadError;
  if (trailer == TrailerState::kAbsent) return SignedFileStatus::kUnsigned;
  if (trailer == TrailerState::kMalformed) return SignedFileStatus::kMalformed;
  // With a size of 1000 and a signature of 200 bytes the content is bytes 0 to 783, and the
  // signature starts at 784. The fields of `file` count only when kOk is returned.
  file.contentLength = size - kTrailerSize - signatureLength;
  file.signature.resize(static_cast<size_t>(signatureLength));
  if (!ReadExactly(fd.Get(), file.contentLength, file.signature.data(), file.signature.size()) ||
      !DigestFileContent(fd.Get(), file.contentLength, file.contentDigest)) {
    return SignedFileStatus::kReadError;
  }
  file.content.clear();
  if (keepContent) {
    if (file.contentLength > kMaxKeptContent) return SignedFileStatus::kMalformed;
    file.content.resize(static_cast<size_t>(file.contentLength));
    if (!ReadExactly(fd.Get(), 0, reinterpret_cast<unsigned char*>(file.content.data()),
                     file.content.size())) {
      return SignedFileStatus::kReadError;
    }
  }
  return SignedFileStatus::kOk;
}

bool ContentLengthOf(int fd, uint64_t& length) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return false;
  const uint64_t size = static_cast<uint64_t>(status.st_size);
  uint64_t signatureLength = 0;
  bool readError = false;
  const TrailerState trailer = ReadTrailer(fd, size, signatureLength, readError);
  if (readError) return false;
  // A file with a malformed trailer counts as content in full, as does an unsigned one.
  length = trailer == TrailerState::kPresent ? size - kTrailerSize - signatureLength : size;
  return true;
}

// Does not shorten the file: older bytes past the new content stay until WriteSignature cuts them
// off.
bool WriteFileContent(int fd, const std::string& content) {
  return WriteExactly(fd, 0, reinterpret_cast<const unsigned char*>(content.data()),
                      content.size());
}

// The size limits match those of ReadTrailer, so a signature that could not be read back is not
// written.
bool WriteSignature(int fd, uint64_t contentLength, const std::vector<unsigned char>& signature) {
  if (signature.empty() || signature.size() > kMaxSignatureSize) return false;
  std::vector<unsigned char> tail(signature);
  const uint64_t length = signature.size();
  // Appends the length in the order ReadTrailer expects: shift 56 gives the highest byte, shift 0
  // the lowest.
  for (int shift = 56; shift >= 0; shift -= 8)
    tail.push_back(static_cast<unsigned char>(length >> shift));
  tail.insert(tail.end(), std::begin(kSignatureMagic), std::end(kSignatureMagic));
  // Cutting first matters: if the old tail were longer than the new one, its trailer would remain
  // at the end, where the reader looks. Success is reported only after fsync.
  return ftruncate(fd, static_cast<off_t>(contentLength)) == 0 &&
         WriteExactly(fd, contentLength, tail.data(), tail.size()) && fsync(fd) == 0;
}

}  // namespace codesign
