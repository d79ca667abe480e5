#ifndef DOWNLOAD_ENGINE_FILE_HANDLER_H_
#define DOWNLOAD_ENGINE_FILE_HANDLER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "download/engine/engine_mutex.h"
#include "download/engine/engine_timings.h"
#include "download/engine/transfer_error.h"
#include "platform/files/scoped_fd.h"

namespace dle {

// Reads and writes an existing file at offsets. The lock makes every transfer one step, so two
// writers never interleave; failures leave a type-1 error with an engine file error code.
// Thread safety: any thread once initFileHandle has returned (which is called before the file
// is shared).
class FileHandler {
 public:
  explicit FileHandler(const EngineTimings& timings = DefaultEngineTimings());
  ~FileHandler();

  bool initFileHandle(const std::string& path);
  bool writeAtOffset(uint64_t offset, const uint8_t* bytes, uint32_t length);
  // Up to `length` bytes; `got` tells how many (fewer at the end of the file).
  bool readAtOffset(uint64_t offset, uint8_t* buffer, uint64_t length, uint64_t* got = nullptr);
  // Everything from `offset` to the end, followed by one zero byte.
  bool readToEnd(std::unique_ptr<uint8_t[]>& data, uint64_t& length, uint64_t offset);
  // Puts the written data on the disk before anything that records it as written.
  bool syncData();
  bool closeFileHandle();
  bool isOpen();
  TransferError getLastError();

 private:
  void RecordFailure(int errnoValue, const std::string& message);

  const EngineTimings& timings_;
  // Shared with a flush in progress, which may outlast a close; null while nothing is open.
  std::shared_ptr<const ScopedFd> file_;  // guarded by lock_
  EngineMutex lock_;
  TransferError lastError_;  // guarded by lock_
  std::string path_;
};

}  // namespace dle

#endif  // DOWNLOAD_ENGINE_FILE_HANDLER_H_
