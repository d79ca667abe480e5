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

void ResumeSlotFlusher::markComplete(uint64_t segment, uint64_t bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.emplace_back(segment, bytes);
  }
  wake_.notify_one();
}

void ResumeSlotFlusher::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
  std::vector<std::pair<uint64_t, uint64_t>> rest;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    rest.swap(pending_);
  }
  if (!rest.empty()) Flush(std::move(rest));
}

void ResumeSlotFlusher::discard() {
  std::lock_guard<std::mutex> lock(mutex_);
  pending_.clear();
}

void ResumeSlotFlusher::Flush(std::vector<std::pair<uint64_t, uint64_t>> slots) {
  if (slots.empty()) return;
  if (!data_.syncData()) {
    EngineLog(40, "the temporary file could not be flushed; %d segments stay unmarked",
              static_cast<int>(slots.size()));
    return;
  }
  for (const auto& [segment, bytes] : slots) resume_.setSegmentProgress(segment, bytes);
}

void ResumeSlotFlusher::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
    if (stopping_) break;
    // Let more segments gather so that one flush covers them.
    // A stop flushes what is pending itself.
    if (wake_.wait_for(lock, interval_, [this] { return stopping_; })) break;
    std::vector<std::pair<uint64_t, uint64_t>> slots;
    slots.swap(pending_);
    lock.unlock();
    Flush(std::move(slots));
    lock.lock();
  }
}

}  // namespace dle
