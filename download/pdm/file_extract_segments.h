#ifndef DOWNLOAD_PDM_FILE_EXTRACT_SEGMENTS_H_
#define DOWNLOAD_PDM_FILE_EXTRACT_SEGMENTS_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace zelvo::PackageDownloadManager {

// Which segments of a download are on disk, and a wait for the next one to
// land. The download side adds segments as they are written; the extraction
// asks and waits. Thread safety: every operation may be called from any thread.
class SegmentAvailability {
 public:
  virtual ~SegmentAvailability() = default;
  // Forgets every segment and a past interruption.
  virtual void reset() = 0;
  // `segment` (0-based) is on disk; an index already known changes nothing.
  virtual void add(int64_t segment) = 0;
  // True when every segment from `first` to `last` is on disk (true when
  // `first` > `last`).
  virtual bool contains(int64_t first, int64_t last) const = 0;
  // How many distinct segments are on disk.
  virtual uint64_t count() const = 0;
  // Returns once count() differs from `seen`, interrupt() was called or `limit`
  // has passed.
  virtual void waitForArrival(uint64_t seen, std::chrono::milliseconds limit) = 0;
  // Ends every wait, now and until the next reset.
  virtual void interrupt() = 0;
};

// The segments the file downloader reports, kept in memory.
class DownloadedSegmentSet : public SegmentAvailability {
 public:
  void reset() override;
  void add(int64_t segment) override;
  bool contains(int64_t first, int64_t last) const override;
  uint64_t count() const override;
  void waitForArrival(uint64_t seen, std::chrono::milliseconds limit) override;
  void interrupt() override;

 private:
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<bool> onDisk_;
  uint64_t count_ = 0;
  bool interrupted_ = false;
};

}  // namespace zelvo::PackageDownloadManager

#endif  // DOWNLOAD_PDM_FILE_EXTRACT_SEGMENTS_H_
