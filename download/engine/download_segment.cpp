#include "download/engine/download_segment.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "download/engine/engine_log.h"

namespace dle {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

// A buffer of a segment's size spans hundreds of pages; every copy into it and every write out
// of it would walk them again after each system call empties the TLB. Buffers of a huge page or
// more are therefore placed on huge-page boundaries and asked for as huge pages, which the
// system may or may not grant; either way their pages are all there before the first read.
uint8_t* MapBuffer(size_t bytes, size_t& mapped) {
  if (bytes < kHugePage) {
    void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    mapped = bytes;
    return pages == MAP_FAILED ? nullptr : static_cast<uint8_t*>(pages);
  }
  mapped = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* reserved = mmap(nullptr, mapped + kHugePage, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (reserved == MAP_FAILED) return nullptr;
  auto* first = static_cast<uint8_t*>(reserved);
  auto* aligned = reinterpret_cast<uint8_t*>(
      (reinterpret_cast<uintptr_t>(first) + kHugePage - 1) & ~(uintptr_t{kHugePage} - 1));
  if (aligned > first) munmap(first, static_cast<size_t>(aligned - first));
  const size_t after = kHugePage - static_cast<size_t>(aligned - first);
  if (after > 0) munmap(aligned + mapped, after);
  madvise(aligned, mapped, MADV_HUGEPAGE);
  if (madvise(aligned, mapped, MADV_POPULATE_WRITE) != 0) {
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    for (size_t at = 0; at < mapped; at += page) aligned[at] = 0;
  }
  return aligned;
}

}  // namespace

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
  size_t mapped = 0;
  if (uint8_t* pages = MapBuffer(bytes, mapped)) buffer = SegmentBuffer(pages, SegmentBufferDeleter{mapped});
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
