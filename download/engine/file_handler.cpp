#include "download/engine/file_handler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "download/engine/engine_file_utils.h"
#include "download/engine/engine_log.h"
#include "download/engine/engine_os_error.h"

namespace dle {
namespace {

constexpr int kOpenAttempts = 2;
// One write call at most: a large write makes the page cache take large folios of fresh
// memory, whose first touch costs several times the copy itself on a virtual machine that
// hands free memory back to its host.
constexpr uint64_t kWriteSlice = 16 * 1024;

}  // namespace

FileHandler::FileHandler(const EngineTimings& timings) : timings_(timings) {}

FileHandler::~FileHandler() {
  closeFileHandle();
}

void FileHandler::RecordFailure(int errnoValue, const std::string& message) {
  lastError_.type = ERROR_FILE_SYSTEM;
  lastError_.code = (errnoValue == ENOSPC || errnoValue == EDQUOT)
                        ? ToCode(EngineOsError::kDiskFull)
                        : getFileErrorCode(path_, 0);
  lastError_.message = message;
}

bool FileHandler::initFileHandle(const std::string& path) {
  for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
    ScopedFd file(open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (file.IsValid()) {
      std::lock_guard<EngineMutex> guard(lock_);
      file_ = std::make_shared<ScopedFd>(std::move(file));
      path_ = path;
      return true;
    }
    if (attempt < kOpenAttempts) {
      EngineLog(50, "File handle for %s couldn't be initialised. Retrying now.", path.c_str());
      std::this_thread::sleep_for(timings_.fileHandleRetryPause);
    }
  }
  const int failure = errno;
  EngineLog(50, "Retry count: %d reached, but File handle for %s couldn't be initialised.",
            kOpenAttempts, path.c_str());
  std::lock_guard<EngineMutex> guard(lock_);
  path_ = path;
  RecordFailure(failure, std::strerror(failure));
  return false;
}

bool FileHandler::writeAtOffset(uint64_t offset, const uint8_t* bytes, uint32_t length) {
  std::lock_guard<EngineMutex> guard(lock_);
  if (!file_) {
    EngineLog(40, "file handler not initialized");
    return false;
  }
  uint64_t written = 0;
  while (written < length) {
    const size_t slice = static_cast<size_t>(std::min<uint64_t>(length - written, kWriteSlice));
    const ssize_t step =
        pwrite(file_->Get(), bytes + written, slice, static_cast<off_t>(offset + written));
    if (step < 0 && errno == EINTR) continue;
    if (step <= 0) {
      RecordFailure(step == 0 ? ENOSPC : errno,
                    "Failed to write the segment in the file which is to be downloaded");
      return false;
    }
    written += static_cast<uint64_t>(step);
  }
  return true;
}

bool FileHandler::readAtOffset(uint64_t offset, uint8_t* buffer, uint64_t length, uint64_t* got) {
  std::lock_guard<EngineMutex> guard(lock_);
  if (!file_) {
    EngineLog(40, "file handler not initialized");
    return false;
  }
  uint64_t total = 0;
  while (total < length) {
    const ssize_t step =
        pread(file_->Get(), buffer + total, length - total, static_cast<off_t>(offset + total));
    if (step < 0 && errno == EINTR) continue;
    if (step < 0) {
      RecordFailure(errno, std::strerror(errno));
      return false;
    }
    if (step == 0) break;
    total += static_cast<uint64_t>(step);
  }
  if (got != nullptr) *got = total;
  return true;
}

bool FileHandler::readToEnd(std::unique_ptr<uint8_t[]>& data, uint64_t& length, uint64_t offset) {
  uint64_t size = 0;
  {
    std::lock_guard<EngineMutex> guard(lock_);
    if (!file_) {
      EngineLog(40, "file handler not initialized");
      return false;
    }
    struct stat status {};
    if (fstat(file_->Get(), &status) != 0) {
      RecordFailure(errno, std::strerror(errno));
      return false;
    }
    size = static_cast<uint64_t>(status.st_size);
  }
  const uint64_t wanted = size > offset ? size - offset : 0;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[wanted + 1]);
  if (!buffer) return false;
  uint64_t got = 0;
  if (!readAtOffset(offset, buffer.get(), wanted, &got)) return false;
  buffer[got] = 0;
  data = std::move(buffer);
  length = got;
  return true;
}

bool FileHandler::syncData() {
  // The flush runs outside the lock: it may take a second or more, and the writer must go on
  // meanwhile, or every connection would wait for a free buffer. Sharing the descriptor keeps it
  // open through a flush that a close overtakes; a copy made with fcntl would be a descriptor
  // that the thread checker, which does not follow fcntl, never sees made.
  std::shared_ptr<const ScopedFd> file;
  {
    std::lock_guard<EngineMutex> guard(lock_);
    if (!file_) return false;
    file = file_;
  }
  if (fdatasync(file->Get()) == 0) return true;
  const int failure = errno;
  std::lock_guard<EngineMutex> guard(lock_);
  RecordFailure(failure, std::strerror(failure));
  return false;
}

bool FileHandler::closeFileHandle() {
  std::lock_guard<EngineMutex> guard(lock_);
  file_.reset();
  return true;
}

bool FileHandler::isOpen() {
  std::lock_guard<EngineMutex> guard(lock_);
  return file_ != nullptr;
}

TransferError FileHandler::getLastError() {
  std::lock_guard<EngineMutex> guard(lock_);
  return lastError_;
}

}  // namespace dle
