/*
 * Hands a regular file's bytes to a consumer, whole when it is under 1 MiB and otherwise as
 * 4096-byte chunks at even distances, so the cost of a large file stays small. ReadFileSample
 * takes the size, LayoutFor turns it into offsets, and ReadAt fills one chunk at a time.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "foundation/security/signed_file_check.h"
#include "platform/files/scoped_fd.h"

namespace {

constexpr uint64_t kWholeFileLimit = 1 << 20;
constexpr uint64_t kChunkLength = 4096;

struct SampleLayout {
  uint64_t chunkLength;
  uint64_t step;
  uint64_t chunkCount;
};

SampleLayout LayoutFor(uint64_t size) {
  if (size < kWholeFileLimit) return {size, 0, 1};
  uint64_t step = 10240000;
  if (size < 10 * kWholeFileLimit) {
    step = 102400;
  } else if (size < 100 * kWholeFileLimit) {
    step = 1024000;
  }
  // 2 MiB with step 102400 gives 20 + 1 = 21 chunks, the last at offset 2048000.
  return {kChunkLength, step, size / step + 1};
}

// Reads up to `length` bytes at `offset`; a short read at the end of the file is no error.
bool ReadAt(int fd, uint64_t offset, unsigned char* data, uint64_t length) {
  uint64_t done = 0;
  while (done < length) {
    const ssize_t count = pread(fd, data + done, length - done, static_cast<off_t>(offset + done));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return false;
    if (count == 0) return true;
    done += static_cast<uint64_t>(count);
  }
  return true;
}

}  // namespace

SignatureCheckStatus ReadFileSample(const std::string& path, uint64_t& fileSize,
                                    const SampleConsumer& consume) {
  // The size and the bytes come from one descriptor, opened without blocking on a FIFO.
  const ScopedFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat status {};
  if (!file.IsValid() || fstat(file.Get(), &status) != 0) return SIGNATURE_FILE_ERROR;
  fileSize = static_cast<uint64_t>(status.st_size);
  if (!S_ISREG(status.st_mode) || fileSize == 0) return SIGNATURE_FILE_ERROR;
  const SampleLayout layout = LayoutFor(fileSize);
  std::vector<unsigned char> chunk(layout.chunkLength);
  for (uint64_t i = 0; i < layout.chunkCount; ++i) {
    // A short read then leaves zeros after the file's end and not bytes of the previous chunk.
    std::fill(chunk.begin(), chunk.end(), 0);
    if (!ReadAt(file.Get(), i * layout.step, chunk.data(), layout.chunkLength)) {
      return SIGNATURE_FILE_ERROR;
    }
    // A later read may still fail, so what was consumed counts only if the function returns
    // SIGNATURE_VERIFIED, which here means that all chunks were read.
    consume(chunk.data(), chunk.size());
  }
  return SIGNATURE_VERIFIED;
}
