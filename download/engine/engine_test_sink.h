#ifndef DOWNLOAD_ENGINE_ENGINE_TEST_SINK_H_
#define DOWNLOAD_ENGINE_ENGINE_TEST_SINK_H_

// An event sink that records what the engine reports and can reject chosen segments. Test
// code only.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "download/engine/dle_error_record.h"
#include "download/engine/dle_intercept.h"

namespace dle_test {

class RecordingSink : public dle::IDleIntercept {
 public:
  // Answer for events 2 and 3; 0 accepts.
  std::function<int32_t(uint32_t event, const dle::DleSegmentBlock&)> segmentAnswer;

  int32_t onEvent(uint32_t eventId, const void* data, uint64_t size) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(eventId);
      if (eventId == dle::DLE_EVENT_PROGRESS && size == sizeof(dle::DleProgress)) {
        progress_.push_back(*static_cast<const dle::DleProgress*>(data));
        // The progress report with the complete state is the finished download's last word.
        if (completed_ && progress_.back().state == dle::DLE_COMPLETE) ended_ = true;
      }
      if (eventId == dle::DLE_EVENT_ERROR) {
        error_ = *static_cast<const dle::DleErrorRecord*>(data);
        ++errors_;
        ended_ = true;
      }
      if (eventId == dle::DLE_EVENT_COMPLETE) completed_ = true;
    }
    endedWake_.notify_all();
    if ((eventId == dle::DLE_EVENT_VALIDATE_SEGMENT || eventId == dle::DLE_EVENT_SEGMENT_WRITTEN) &&
        segmentAnswer) {
      return segmentAnswer(eventId, *static_cast<const dle::DleSegmentBlock*>(data));
    }
    return 0;
  }

  // Waits until the download reported an error, or completed and sent its final progress
  // (after which its state reads complete). The bound only keeps a hung download from hanging
  // the test run.
  bool WaitForEnd(std::chrono::milliseconds limit = std::chrono::milliseconds(120000)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return endedWake_.wait_for(lock, limit, [this] { return ended_; });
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
  dle::DleErrorRecord error_;
  int errors_ = 0;
  bool completed_ = false;
  bool ended_ = false;
  std::condition_variable endedWake_;
};

}  // namespace dle_test

#endif  // DOWNLOAD_ENGINE_ENGINE_TEST_SINK_H_
