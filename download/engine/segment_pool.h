#ifndef DOWNLOAD_ENGINE_SEGMENT_POOL_H_
#define DOWNLOAD_ENGINE_SEGMENT_POOL_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "download/engine/download_segment.h"
#include "download/engine/engine_mutex.h"

namespace dle {

// The segments of one file download by number. The pool owns them; its lock guards the slots,
// and each segment is used by one job at a time.
class SegmentPool {
 public:
  SegmentPool() = default;
  ~SegmentPool();

  bool createPool(uint64_t count);
  bool growPool(uint64_t count);
  // Replaces whatever the slot held with a new empty segment.
  bool createAndGetSegmentFromPool(uint64_t index, DownloadSegment** segment);
  // As above, doubling the pool first when the index lies beyond it.
  bool createNextSegmentInPool(uint64_t index, DownloadSegment** segment);
  bool freeSegmentInPool(uint64_t index);
  void freeAllSegments();
  // The segment in a slot, or null.
  DownloadSegment* segmentAt(uint64_t index);
  uint64_t count();

 private:
  bool CreateInSlotLocked(uint64_t index, DownloadSegment** segment, const char* nullMessage);
  bool GrowLocked(uint64_t count);

  std::vector<std::unique_ptr<DownloadSegment>> slots_;  // guarded by lock_
  EngineMutex lock_;
};

}  // namespace dle

#endif  // DOWNLOAD_ENGINE_SEGMENT_POOL_H_
