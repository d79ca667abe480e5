#ifndef DOWNLOAD_ENGINE_DOWNLOAD_SEGMENT_H_
#define DOWNLOAD_ENGINE_DOWNLOAD_SEGMENT_H_

#include <cstdint>
#include <memory>

namespace dle {

// Segment buffers are whole pages of their own, returned to the system when released, so the
// memory of a download follows the segments in flight and not the allocator's arenas.
struct SegmentBufferDeleter {
  size_t size = 0;
  void operator()(uint8_t* bytes) const;
};
using SegmentBuffer = std::unique_ptr<uint8_t[], SegmentBufferDeleter>;

// One byte range of the remote file and the bytes of it received so far. Used by one job at a
// time; its buffer exists only between the segment's first byte and the write of its last.
struct DownloadSegment {
  uint64_t length = 0;  // 0 for the single-stream segment, whose length is unknown
  uint64_t index = 0;
  SegmentBuffer buffer;
  uint64_t bufferSize = 0;
  uint64_t start = 0;
  uint64_t end = 0;  // start + length - 1, or 0 when length is 0
  uint64_t downloaded = 0;
  // Its place in the segment pool: the index, except for single-stream pieces, whose retries
  // number them from 0 again while the writer may still hold the earlier ones.
  uint64_t slot = 0;

  void initialise(uint64_t start, uint64_t length, uint64_t index);
  void setRange(uint64_t start, uint64_t length, uint64_t index);
  // `size` 0 means `length`; an existing buffer is kept.
  bool allocateBuffer(uint64_t size = 0);
  void releaseBuffer();
  void clearProgress() { downloaded = 0; }
  void reset();
};

}  // namespace dle

#endif  // DOWNLOAD_ENGINE_DOWNLOAD_SEGMENT_H_
