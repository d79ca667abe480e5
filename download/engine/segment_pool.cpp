/*
 * Keeps download segments in numbered slots, where a slot owns one segment or is empty. Callers
 * size the pool, then create segments by index and get raw pointers, which stay good until that
 * slot is replaced or freed or the whole pool is cleared. Public calls take lock_, and the helpers
 * ending in Locked expect it to be held already.
 */
#include "download/engine/segment_pool.h"

#include <mutex>
#include <new>

#include "download/engine/engine_log.h"

namespace dle {

SegmentPool::~SegmentPool() {
  freeAllSegments();
}

// Old segments are destroyed before the resize, so pointers handed out earlier are dead even when
// this fails, and a failure leaves the pool empty.
bool SegmentPool::createPool(uint64_t count) {
  std::lock_guard<EngineMutex> guard(lock_);
  slots_.clear();
  try {
    slots_.resize(count);
  } catch (const std::bad_alloc&) {
    EngineLog(40, "failed to allocate memory of size (%d) in the segment Pool",
              static_cast<int>(count));
    return false;
  } catch (const std::length_error&) {
    EngineLog(40, "failed to allocate memory of size (%d) in the segment Pool",
              static_cast<int>(count));
    return false;
  }
  return true;
}

bool SegmentPool::GrowLocked(uint64_t count) {
  try {
    // A smaller count changes nothing. Growing moves the owning pointers, not the segments, so
    // their addresses stay the same.
    if (count > slots_.size()) slots_.resize(count);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool SegmentPool::growPool(uint64_t count) {
  std::lock_guard<EngineMutex> guard(lock_);
  return GrowLocked(count);
}

bool SegmentPool::CreateInSlotLocked(uint64_t index, DownloadSegment** segment,
                                     const char* nullMessage) {
  if (segment == nullptr) {
    EngineLog(40, "%s", nullMessage);
    return false;
  }
  auto fresh = std::unique_ptr<DownloadSegment>(new (std::nothrow) DownloadSegment());
  // On this path the slot keeps its old segment and *segment is left as it was.
  if (!fresh) return false;
  fresh->slot = index;
  slots_[index] = std::move(fresh);
  *segment = slots_[index].get();
  return true;
}

bool SegmentPool::createAndGetSegmentFromPool(uint64_t index, DownloadSegment** segment) {
  std::lock_guard<EngineMutex> guard(lock_);
  if (index >= slots_.size()) {
    EngineLog(40, "createAndGetSegmentFromPool : index (%d) out of bound (%d)",
              static_cast<int>(index), static_cast<int>(slots_.size()));
    return false;
  }
  return CreateInSlotLocked(index, segment, "createAndGetSegmentFromPool: null param");
}

bool SegmentPool::createNextSegmentInPool(uint64_t index, DownloadSegment** segment) {
  std::lock_guard<EngineMutex> guard(lock_);
  // Doubles once at most: with 2 slots, index 3 fits after growing to 4, but index 4 fails below
  // and the pool stays at 4. An empty pool grows to 1.
  if (index >= slots_.size() && !GrowLocked(slots_.empty() ? 1 : slots_.size() * 2)) return false;
  if (index >= slots_.size()) {
    EngineLog(40, "too big index for a basic pool");
    return false;
  }
  return CreateInSlotLocked(index, segment, "createNextSegmentInPool: null param");
}

bool SegmentPool::freeSegmentInPool(uint64_t index) {
  std::lock_guard<EngineMutex> guard(lock_);
  if (index >= slots_.size()) {
    EngineLog(40, "freeSegmentInPool : index (%d) out of bound (%d)", static_cast<int>(index),
              static_cast<int>(slots_.size()));
    return false;
  }
  // The slot itself stays, so count() is unchanged, and freeing an empty slot succeeds too.
  slots_[index].reset();
  return true;
}

void SegmentPool::freeAllSegments() {
  std::lock_guard<EngineMutex> guard(lock_);
  slots_.clear();
  slots_.shrink_to_fit();
}

DownloadSegment* SegmentPool::segmentAt(uint64_t index) {
  std::lock_guard<EngineMutex> guard(lock_);
  return index < slots_.size() ? slots_[index].get() : nullptr;
}

uint64_t SegmentPool::count() {
  std::lock_guard<EngineMutex> guard(lock_);
  return slots_.size();
}

}  // namespace dle
