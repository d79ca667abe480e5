#ifndef DOWNLOAD_ENGINE_QRMD_FILE_MANAGER_H_
#define DOWNLOAD_ENGINE_QRMD_FILE_MANAGER_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "download/engine/engine_timings.h"
#include "download/engine/file_handler.h"
#include "download/engine/transfer_error.h"

namespace dle {

inline constexpr const char* kResumeFileSuffix = ".qrmd";
inline constexpr const char* kResumeMarker = "Zelvo_Download_001";
inline constexpr uint64_t kResumeMarkerLength = 18;
inline constexpr uint64_t kResumeSlotLength = 21;

using ResumeHeaders = std::map<std::string, std::string>;

// The resume file beside a download's temporary file: a marker, one progress slot per segment
// (bytes of it already in the temporary file) and a block of facts about the remote file.
// Everything read back is checked: a damaged or hostile file reads as "no resume", never as a
// crash or a segment beyond the plan.
// Thread safety: reads and writes go through the file handler's lock.
class QRMDFileManager {
 public:
  explicit QRMDFileManager(const EngineTimings& timings = DefaultEngineTimings());
  ~QRMDFileManager();

  bool open(const std::string& path);
  bool isValid();
  bool writeQRMDMetaInfoString();
  bool writeHeaders(const ResumeHeaders& headers, uint64_t segmentCount);
  bool readHeaders(ResumeHeaders& headers);
  bool setSegmentProgress(uint64_t segment, uint64_t bytes);
  bool getSegmentProgress(uint64_t segment, uint64_t& bytes);
  bool remove();
  bool reset();
  // Replaces the file at `path` whole (through a temporary file and a rename) with the marker,
  // empty slots for `segmentCount` + 1 segments and the header block, then opens it.
  bool create(const std::string& path, const ResumeHeaders& headers, uint64_t segmentCount);
  bool isOpen() const { return open_; }
  const std::string& path() const { return path_; }
  TransferError getLastError() const { return lastError_; }

  static std::string HeaderBlock(const ResumeHeaders& headers);
  // False when the block is malformed.
  static bool ParseHeaderBlock(std::string_view text, ResumeHeaders& headers);

 private:
  bool CloseFile();

  std::atomic<bool> open_{false};
  FileHandler file_;
  std::string path_;
  TransferError lastError_;
};

}  // namespace dle

#endif  // DOWNLOAD_ENGINE_QRMD_FILE_MANAGER_H_
