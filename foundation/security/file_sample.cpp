#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "foundation/security/signed_file_check.h"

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
  return {kChunkLength, step, size / step + 1};
}

class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::string& path)
      : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
  ~ReadOnlyFile() {
    if (fd_ >= 0) close(fd_);
  }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  bool IsRegular() const {
    struct stat status {};
    return fd_ >= 0 && fstat(fd_, &status) == 0 && S_ISREG(status.st_mode);
  }

  // Reads up to `length` bytes at `offset`; a short read at the end of the file is no error.
  bool ReadAt(uint64_t offset, unsigned char* data, uint64_t length) const {
    uint64_t done = 0;
    while (done < length) {
      const ssize_t count =
          pread(fd_, data + done, length - done, static_cast<off_t>(offset + done));
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) return false;
      if (count == 0) return true;
      done += static_cast<uint64_t>(count);
    }
    return true;
  }

 private:
  int fd_;
};

}  // namespace

SignatureCheckStatus ReadFileSample(const std::string& path, uint64_t& fileSize,
                                    std::vector<unsigned char>& sample) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return SIGNATURE_FILE_ERROR;
  fileSize = static_cast<uint64_t>(status.st_size);
  if (fileSize == 0) return SIGNATURE_FILE_ERROR;
  const SampleLayout layout = LayoutFor(fileSize);
  std::vector<unsigned char> chunks(layout.chunkCount * layout.chunkLength, 0);
  const ReadOnlyFile file(path);
  if (!file.IsRegular()) return SIGNATURE_FILE_ERROR;
  for (uint64_t i = 0; i < layout.chunkCount; ++i) {
    if (!file.ReadAt(i * layout.step, chunks.data() + i * layout.chunkLength, layout.chunkLength)) {
      return SIGNATURE_FILE_ERROR;
    }
  }
  sample = std::move(chunks);
  return SIGNATURE_VERIFIED;
}
