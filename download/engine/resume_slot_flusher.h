#ifndef DOWNLOAD_ENGINE_RESUME_SLOT_FLUSHER_H_
#define DOWNLOAD_ENGINE_RESUME_SLOT_FLUSHER_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "download/engine/file_handler.h"
#include "download/engine/qrmd_file_manager.h"

namespace dle {

// Records in the resume file how much of each segment is written, only once those bytes are
// on the disk, without holding up the writer: what is written waits here until one flush of
// the temporary file covers it, so after a power loss no slot claims bytes the disk lacks.
// Thread safety: markWritten and clearSlot from the serializer thread; start, stop and discard
// from the thread that sets up and closes the download.
class ResumeSlotFlusher {
 public:
  ResumeSlotFlusher(FileHandler& data, QRMDFileManager& resume, std::chrono::milliseconds interval);
  ~ResumeSlotFlusher();
  ResumeSlotFlusher(const ResumeSlotFlusher&) = delete;
  ResumeSlotFlusher& operator=(const ResumeSlotFlusher&) = delete;

  bool start();
  // The first `bytes` of `segment` are in the temporary file.
  void markWritten(uint64_t segment, uint64_t bytes);
  // The segment is fetched again from its first byte: its slot reads 0 at once, and nothing
  // recorded before raises it again.
  void clearSlot(uint64_t segment);
  // Flushes what is pending, then ends the thread.
  void stop();
  // Forgets what is pending: the download is complete and its resume file goes.
  void discard();

 private:
  void Run();
  void Flush(std::map<uint64_t, uint64_t> slots);

  FileHandler& data_;
  QRMDFileManager& resume_;
  const std::chrono::milliseconds interval_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<uint64_t, uint64_t> pending_;  // bytes by segment; guarded by mutex_
  // Segments cleared since the pending slots were last taken for a flush; guarded by mutex_.
  std::set<uint64_t> cleared_;
  bool stopping_ = false;  // guarded by mutex_
  std::thread thread_;
};

}  // namespace dle

#endif  // DOWNLOAD_ENGINE_RESUME_SLOT_FLUSHER_H_
