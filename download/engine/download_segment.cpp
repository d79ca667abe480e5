#include "download/engine/download_segment.h"

#include <sys/mman.h>

#include "download/engine/engine_log.h"

namespace dle {

void SegmentBufferDeleter::operator()(uint8_t* bytes) const {
  if (bytes != nullptr) munmap(bytes, size);
}

void DownloadSegment::setRange(uint64_t newStart, uint64_t newLength, uint64_t newIndex) {
  start = newStart;
  length = newLength;
  index = newIndex;
  end = newLength == 0 ? 0 : newStart + newLength - 1;
}

void DownloadSegment::initialise(uint64_t newStart, uint64_t newLength, uint64_t newIndex) {
  setRange(newStart, newLength, newIndex);
  releaseBuffer();
  downloaded = 0;
}

bool DownloadSegment::allocateBuffer(uint64_t size) {
  if (buffer) return true;
  const uint64_t wanted = size == 0 ? length : size;
  const size_t bytes = wanted == 0 ? 1 : static_cast<size_t>(wanted);
  // Mapped in one go: a fault for every page as the first read step reaches it costs more.
  void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (pages != MAP_FAILED) buffer = SegmentBuffer(static_cast<uint8_t*>(pages), SegmentBufferDeleter{bytes});
  if (!buffer) {
    EngineLog(50, "failed to allocate memory for segment buffer of size - %d",
              static_cast<int>(wanted));
    return false;
  }
  bufferSize = wanted;
  return true;
}

void DownloadSegment::releaseBuffer() {
  buffer.reset();
  bufferSize = 0;
}

void DownloadSegment::reset() {
  clearProgress();
  releaseBuffer();
}

}  // namespace dle
