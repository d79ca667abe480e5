#ifndef DOWNLOAD_ENGINE_DLE_INTERCEPT_H_
#define DOWNLOAD_ENGINE_DLE_INTERCEPT_H_

#include <cstdint>
#include <string>

namespace dle {

enum DleEventId : uint32_t {
  DLE_EVENT_ETAG = 1,
  DLE_EVENT_VALIDATE_SEGMENT = 2,
  DLE_EVENT_SEGMENT_WRITTEN = 3,
  DLE_EVENT_COMPLETE = 4,
  DLE_EVENT_STARTED = 6,
  DLE_EVENT_ERROR = 7,
  DLE_EVENT_PROGRESS = 8,
  DLE_EVENT_QUEUES = 9,
  DLE_EVENT_THREAD = 10,
  DLE_EVENT_ADAPTIVE = 11,
  // A segment complete on disk from an earlier run, announced when the download resumes.
  DLE_EVENT_SEGMENT_RESUMED = 12,
};

// A sink of engine events. Called on engine threads while the engine's intercept lock is held:
// it returns promptly and never calls back into the engine. The data is valid for the call.
class IDleIntercept {
 public:
  virtual ~IDleIntercept() = default;
  virtual int32_t onEvent(uint32_t eventId, const void* data, uint64_t size) = 0;
};

// Data of events 2, 3 and 12; event 12 carries no bytes (data is null).
struct DleSegmentBlock {
  uint64_t length = 0;
  uint64_t index = 0;
  const uint8_t* data = nullptr;
};

// Data of event 8.
struct DleProgress {
  uint64_t bytesWritten = 0;
  int32_t reserved = 0;
  int32_t state = 0;
};

// Data of event 9.
struct DleQueueStatistics {
  int32_t serializationQueue = 0;
  int32_t activeConnections = 0;
  int32_t downloadQueue = 0;
};

// Data of event 10.
struct DleThreadStatistics {
  int32_t threadIndex = 0;
  int32_t threadState = 0;
  uint64_t bytesRead = 0;
};

// Data of event 11.
struct DleAdaptiveState {
  uint64_t currentAverage = 0;
  uint64_t previousAverage = 0;
  uint64_t variance = 0;
  std::string decisionState;
  std::string holdState;
  std::string writeBackState;
  std::string divergence;
  bool stable = false;
};

// Download states.
enum DleDownloadState : int32_t {
  DLE_PAUSING = 0,
  DLE_PAUSED = 1,
  DLE_STOPPING = 2,
  DLE_STOPPED = 3,
  DLE_RUNNING = 4,
  DLE_COMPLETE = 5,
  DLE_FINISH_FAILED = 6,
  DLE_FAILED = 7,
};

}  // namespace dle

#endif  // DOWNLOAD_ENGINE_DLE_INTERCEPT_H_
