#ifndef DOWNLOAD_ENGINE_RESUME_SLOT_FLUSHER_H_
#define DOWNLOAD_ENGINE_RESUME_SLOT_FLUSHER_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "download/engine/file_handler.h"
#include "download/engine/qrmd_file_manager.h"

namespace dle {

// Marks segments complete in the resume file only once their bytes are on the disk, without
// holding up the writer: completed segments wait here until one flush of the temporary file
// covers them all, so a power loss never leaves a complete slot ahead of its data.
// Thread safety: markComplete from the serializer thread; start and stop from the thread that
// sets up and closes the download.
class ResumeSlotFlusher {
 public:
  ResumeSlotFlusher(FileHandler& data, QRMDFileManager& resume, std::chrono::milliseconds interval);
  ~ResumeSlotFlusher();
  ResumeSlotFlusher(const ResumeSlotFlusher&) = delete;
  ResumeSlotFlusher& operator=(const ResumeSlotFlusher&) = delete;

  bool start();
  void markComplete(uint64_t segment, uint64_t bytes);
  // Flushes what is pending, then ends the thread.
  void stop();
  // Forgets what is pending: the download is complete and its resume file goes.
  void discard();

 private:
  void Run();
  void Flush(std::vector<std::pair<uint64_t, uint64_t>> slots);

  FileHandler& data_;
  QRMDFileManager& resume_;
  const std::chrono::milliseconds interval_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::pair<uint64_t, uint64_t>> pending_;  // guarded by mutex_
  bool stopping_ = false;                               // guarded by mutex_
  std::thread thread_;
};

}  // namespace dle

#endif  // DOWNLOAD_ENGINE_RESUME_SLOT_FLUSHER_H_
