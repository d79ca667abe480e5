#ifndef DOWNLOAD_ENGINE_ENGINE_TEST_SINK_H_
#define DOWNLOAD_ENGINE_ENGINE_TEST_SINK_H_

// An event sink that records what the engine reports and can reject chosen segments. Test
// code only.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "download/engine/dle_error_record.h"
#include "download/engine/dle_intercept.h"

namespace dle_test {

class RecordingSink : public dle::IDleIntercept {
 public:
  // Answer for events 2 and 3; 0 accepts.
  std::function<int32_t(uint32_t event, const dle::DleSegmentBlock&)> segmentAnswer;

  int32_t onEvent(uint32_t eventId, const void* data, uint64_t size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(eventId);
    if (eventId == dle::DLE_EVENT_PROGRESS && size == sizeof(dle::DleProgress)) {
      lastProgress_ = *static_cast<const dle::DleProgress*>(data);
      progress_.push_back(lastProgress_);
    }
    if (eventId == dle::DLE_EVENT_ERROR) {
      error_ = *static_cast<const dle::DleErrorRecord*>(data);
      ++errors_;
    }
    if (eventId == dle::DLE_EVENT_COMPLETE) completed_ = true;
    if ((eventId == dle::DLE_EVENT_VALIDATE_SEGMENT || eventId == dle::DLE_EVENT_SEGMENT_WRITTEN) &&
        segmentAnswer) {
      return segmentAnswer(eventId, *static_cast<const dle::DleSegmentBlock*>(data));
    }
    return 0;
  }

  // Waits until the download completed or reported an error.
  bool WaitForEnd(std::chrono::milliseconds limit = std::chrono::milliseconds(120000)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (completed_ || errors_ > 0) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  std::vector<uint32_t> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  bool completed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return completed_;
  }
  dle::DleErrorRecord error() {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
  }
  int errors() {
    std::lock_guard<std::mutex> lock(mutex_);
    return errors_;
  }
  std::vector<dle::DleProgress> progress() {
    std::lock_guard<std::mutex> lock(mutex_);
    return progress_;
  }

 private:
  std::mutex mutex_;
  std::vector<uint32_t> events_;
  std::vector<dle::DleProgress> progress_;
  dle::DleProgress lastProgress_;
  dle::DleErrorRecord error_;
  int errors_ = 0;
  bool completed_ = false;
};

}  // namespace dle_test

#endif  // DOWNLOAD_ENGINE_ENGINE_TEST_SINK_H_
