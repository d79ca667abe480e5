#ifndef DOWNLOAD_ENGINE_ADAPTIVE_CONNECTION_CONTROLLER_H_
#define DOWNLOAD_ENGINE_ADAPTIVE_CONNECTION_CONTROLLER_H_

#include <array>
#include <cstdint>
#include <string>

#include "download/engine/dle_intercept.h"

namespace dle {

enum AdaptiveState : int32_t {
  ADAPTIVE_DAMP = 0,
  ADAPTIVE_NOP = 1,
  ADAPTIVE_EXCITE = 2,
  ADAPTIVE_PROBE_EXCITE = 3,
  ADAPTIVE_PROBE_DAMP = 4,
};

const char* AdaptiveStateName(int32_t state);

// What the controller reads and steers in a running download.
class AdaptiveTarget {
 public:
  virtual ~AdaptiveTarget() = default;
  virtual uint32_t activeConnections() = 0;
  virtual void activateNext() = 0;
  virtual void deactivateOne() = 0;
  virtual uint64_t serializationQueueLength() = 0;
  virtual uint64_t totalBytesRead() = 0;
  virtual uint64_t maxConnections() = 0;
  virtual bool dynamicConnectionCount() = 0;
  virtual int64_t nowSeconds() = 0;
  virtual void report(const DleAdaptiveState& state) = 0;
};

// Adds or removes one active connection at a time from running averages of the throughput:
// a clear rise keeps the direction, a clear fall reverses it, a plateau probes both ways, and a
// backlog of unwritten chunks always removes one. Used by the monitor thread only.
class AdaptiveConnectionController {
 public:
  explicit AdaptiveConnectionController(AdaptiveTarget& target) : target_(target) {}

  // One adaptive step of the monitor.
  void step();

  int32_t state() const { return state_; }
  uint64_t currentAverage() const { return currentAverage_; }
  uint64_t previousAverage() const { return previousAverage_; }
  uint64_t variance() const { return variance_; }
  const std::string& divergenceText() const { return divergenceText_; }
  bool stable() const { return stable_; }
  uint64_t adaptiveSamples() const { return adaptiveSamples_; }

  // The divergence test alone: 2 add, 0 remove, 1 no change.
  int32_t divergenceTest();
  void sample();
  // Puts the controller into a state with stable averages, for the divergence table.
  void setForTest(int32_t state, uint64_t previousAverage, uint64_t currentAverage) {
    state_ = state;
    previousAverage_ = previousAverage;
    currentAverage_ = currentAverage;
    mean_ = currentAverage;
    variance_ = 0;
  }

 private:
  DleAdaptiveState Report() const;

  AdaptiveTarget& target_;
  int32_t state_ = ADAPTIVE_EXCITE;
  int32_t ringPosition_ = 7;
  int32_t sampleCount_ = 0;
  int32_t lastDecisionState_ = ADAPTIVE_NOP;
  int32_t holdCode_ = 1;
  int32_t writeBackOk_ = 1;
  std::array<uint64_t, 8> throughputRing_{};
  std::array<uint64_t, 8> averageRing_{};
  int64_t lastSampleTime_ = 0;
  std::string divergenceText_;
  bool stable_ = false;
  uint64_t lastBytes_ = 0;
  uint64_t throughputSum_ = 0;
  uint64_t currentAverage_ = 0;
  uint64_t averageSum_ = 0;
  uint64_t averageSquareSum_ = 0;
  uint64_t mean_ = 0;
  uint64_t meanSquare_ = 0;
  uint64_t variance_ = 0;
  uint64_t previousAverage_ = 0;
  int32_t stabilityCount_ = 0;
  int32_t lastProbe_ = ADAPTIVE_PROBE_EXCITE;
  uint64_t adaptiveSamples_ = 0;
};

}  // namespace dle

#endif  // DOWNLOAD_ENGINE_ADAPTIVE_CONNECTION_CONTROLLER_H_
