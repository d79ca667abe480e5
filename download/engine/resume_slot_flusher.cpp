#include "download/engine/resume_slot_flusher.h"

#include <system_error>

#include "download/engine/engine_log.h"

namespace dle {

ResumeSlotFlusher::ResumeSlotFlusher(FileHandler& data, QRMDFileManager& resume,
                                     std::chrono::milliseconds interval)
    : data_(data), resume_(resume), interval_(interval) {}

ResumeSlotFlusher::~ResumeSlotFlusher() {
  stop();
}

bool ResumeSlotFlusher::start() {
  stop();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
  }
  try {
    thread_ = std::thread(&ResumeSlotFlusher::Run, this);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void ResumeSlotFlusher::markWritten(uint64_t segment, uint64_t bytes) {
  bool first = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    first = pending_.empty();
    pending_[segment] = bytes;
  }
  // Only the first write of a gathering wakes the thread: during the gathering it waits for a
  // stop alone, and every further wake would be one for nothing.
  if (first) wake_.notify_one();
}

void ResumeSlotFlusher::clearSlot(uint64_t segment) {
  std::lock_guard<std::mutex> lock(mutex_);
  pending_.erase(segment);
  cleared_.insert(segment);
  resume_.setSegmentProgress(segment, 0);
}

void ResumeSlotFlusher::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
  std::map<uint64_t, uint64_t> rest;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    rest.swap(pending_);
    cleared_.clear();
  }
  Flush(std::move(rest));
}

void ResumeSlotFlusher::discard() {
  std::lock_guard<std::mutex> lock(mutex_);
  pending_.clear();
}

void ResumeSlotFlusher::Flush(std::map<uint64_t, uint64_t> slots) {
  if (slots.empty()) return;
  if (!data_.syncData()) {
    EngineLog(40, "the temporary file could not be flushed; %d segments stay unmarked",
              static_cast<int>(slots.size()));
    return;
  }
  // Under the lock, so that a slot cleared meanwhile is not raised again by what it held before.
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [segment, bytes] : slots) {
    if (cleared_.count(segment) == 0) resume_.setSegmentProgress(segment, bytes);
  }
}

void ResumeSlotFlusher::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
    if (stopping_) break;
    // Let more writes gather so that one flush covers them.
    // A stop flushes what is pending itself.
    if (wake_.wait_for(lock, interval_, [this] { return stopping_; })) break;
    std::map<uint64_t, uint64_t> slots;
    slots.swap(pending_);
    cleared_.clear();
    lock.unlock();
    Flush(std::move(slots));
    lock.lock();
  }
}

}  // namespace dle
