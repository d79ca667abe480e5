/*
 * Tracks arrived segments as one flag per index plus a running count of distinct ones, all under a
 * single mutex. An add raises the count and then wakes the waiters. A waiter passes in the count
 * it last read, so an arrival between that read and the wait ends the wait at once.
 */
#include "download/pdm/file_extract_segments.h"

namespace zelvo::PackageDownloadManager {

void DownloadedSegmentSet::reset() {
  std::lock_guard lock(mutex_);
  onDisk_.clear();
  count_ = 0;
  interrupted_ = false;
}

void DownloadedSegmentSet::add(int64_t segment) {
  if (segment < 0) return;
  {
    std::lock_guard lock(mutex_);
    const auto index = static_cast<size_t>(segment);
    // Segments may arrive out of order: adding 5 to an empty set grows it to six flags, with 0 to
    // 4 still false.
    if (index >= onDisk_.size()) onDisk_.resize(index + 1, false);
    if (onDisk_[index]) return;
    onDisk_[index] = true;
    ++count_;
  }
  arrived_.notify_all();
}

bool DownloadedSegmentSet::contains(int64_t first, int64_t last) const {
  if (first < 0) return false;
  std::lock_guard lock(mutex_);
  for (int64_t segment = first; segment <= last; ++segment) {
    const auto index = static_cast<size_t>(segment);
    if (index >= onDisk_.size() || !onDisk_[index]) return false;
  }
  return true;
}

uint64_t DownloadedSegmentSet::count() const {
  std::lock_guard lock(mutex_);
  return count_;
}

void DownloadedSegmentSet::waitForArrival(uint64_t seen, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  arrived_.wait_for(lock, limit, [&] { return interrupted_ || count_ != seen; });
}

void DownloadedSegmentSet::interrupt() {
  {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
  }
  arrived_.notify_all();
}

}  // namespace zelvo::PackageDownloadManager
