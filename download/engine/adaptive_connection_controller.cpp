/*
 * Measures the throughput of a running download and decides whether to add a connection, remove
 * one or leave the count alone. Each step() takes a sample, reports the current figures and, once
 * enough samples have gathered, asks divergenceTest() for a verdict unless the write queue is too
 * long. The verdict is 2, 0 or 1, and step() turns it into a call on the target within the
 * connection bounds. The state carries the last direction or probe from one decision to the next,
 * so the same change in throughput can lead to opposite moves.
 */
#include "download/engine/adaptive_connection_controller.h"

#include "download/engine/engine_log.h"

namespace dle {
namespace {

// The limit itself is still accepted: 500 queued chunks pass and 501 count as a backlog.
constexpr uint64_t kWriteBackLimit = 500;

}  // namespace

const char* AdaptiveStateName(int32_t state) {
  switch (state) {
    case ADAPTIVE_DAMP: return "DAMP";
    case ADAPTIVE_EXCITE: return "EXCITE";
    case ADAPTIVE_PROBE_EXCITE: return "PROBE_EXCITE";
    case ADAPTIVE_PROBE_DAMP: return "PROBE_DAMP";
    default: return "NOP";
  }
}

// Keeps sums over the last eight samples by taking out the value about to be overwritten and
// adding the new one. Until the rings are full the value taken out is zero and sampleCount_ is the
// divisor.
void AdaptiveConnectionController::sample() {
  ringPosition_ = (ringPosition_ + 1) % 8;
  if (sampleCount_ <= 7) ++sampleCount_;
  const uint64_t n = static_cast<uint64_t>(sampleCount_);
  const int64_t now = target_.nowSeconds();
  const uint64_t bytes = target_.totalBytesRead();
  uint64_t throughput = 0;
  // The first sample only sets the baseline. A second call within the same second enters a
  // throughput of 0 and keeps the baseline, which also avoids a division by zero; its bytes count
  // in the next sample.
  if (lastSampleTime_ == 0) {
    lastSampleTime_ = now;
    lastBytes_ = bytes;
  } else if (now != lastSampleTime_) {
    throughput = ((bytes - lastBytes_) / static_cast<uint64_t>(now - lastSampleTime_)) / 1000;
    lastSampleTime_ = now;
    lastBytes_ = bytes;
  }
  const size_t pos = static_cast<size_t>(ringPosition_);
  throughputSum_ = throughputSum_ - throughputRing_[pos] + throughput;
  throughputRing_[pos] = throughput;
  currentAverage_ = throughputSum_ / n;
  averageSum_ = averageSum_ - averageRing_[pos] + currentAverage_;
  averageSquareSum_ =
      averageSquareSum_ - averageRing_[pos] * averageRing_[pos] + currentAverage_ * currentAverage_;
  averageRing_[pos] = currentAverage_;
  mean_ = averageSum_ / n;
  meanSquare_ = averageSquareSum_ / n;
  // Cannot wrap below zero: the square of the rounded-down mean is a whole number no larger than
  // the exact mean square. Averages of 1 and 2 give 2 - 1 = 1.
  variance_ = meanSquare_ - mean_ * mean_;
}

int32_t AdaptiveConnectionController::divergenceTest() {
  // The variance is compared with the square of a tenth of the mean, which avoids a square root. A
  // mean of 100 tolerates a variance up to 100; a mean below 10 tolerates none.
  const uint64_t limit = static_cast<uint64_t>(static_cast<double>(mean_) * 0.1);
  if (variance_ > limit * limit) {
    stable_ = false;
    return 1;
  }
  stable_ = true;
  const bool probing = state_ == ADAPTIVE_PROBE_EXCITE || state_ == ADAPTIVE_PROBE_DAMP;
  // A probe reacts to half the usual change. From a previous average of 100, a rise needs 111
  // normally and 106 while probing.
  const uint64_t d = static_cast<uint64_t>(static_cast<double>(previousAverage_) * (probing ? 0.05 : 0.1));
  int32_t result = 1;
  if (previousAverage_ + d < currentAverage_) {
    stabilityCount_ = 0;
    divergenceText_ = "Positive Divergence";
    switch (state_) {
      case ADAPTIVE_DAMP: result = 0; break;
      case ADAPTIVE_PROBE_DAMP: result = 0; state_ = ADAPTIVE_DAMP; break;
      case ADAPTIVE_NOP:
      case ADAPTIVE_EXCITE:
      case ADAPTIVE_PROBE_EXCITE:
      default: state_ = ADAPTIVE_EXCITE; result = 2; break;
    }
  } else if (currentAverage_ + d < previousAverage_) {
    stabilityCount_ = 0;
    divergenceText_ = "negative Divergence";
    switch (state_) {
      case ADAPTIVE_DAMP: state_ = ADAPTIVE_EXCITE; result = 2; break;
      case ADAPTIVE_NOP:
      case ADAPTIVE_EXCITE: state_ = ADAPTIVE_DAMP; result = 0; break;
      case ADAPTIVE_PROBE_EXCITE: state_ = ADAPTIVE_NOP; result = 0; break;
      case ADAPTIVE_PROBE_DAMP: state_ = ADAPTIVE_NOP; result = 2; break;
      default: result = 1; break;
    }
  } else {
    divergenceText_ = "Equal Divergence";
    if (state_ == ADAPTIVE_NOP) {
      ++stabilityCount_;
      EngineLog(10, "the stability count is %d", stabilityCount_);
    } else {
      stabilityCount_ = 0;
    }
    switch (state_) {
      case ADAPTIVE_DAMP: result = 0; break;
      case ADAPTIVE_NOP:
        // One equal result could be chance, so a probe needs two in a row, and it takes the
        // opposite direction to the last probe.
        if (stabilityCount_ < 2) {
          result = 1;
        } else if (lastProbe_ == ADAPTIVE_PROBE_EXCITE) {
          state_ = lastProbe_ = ADAPTIVE_PROBE_DAMP;
          EngineLog(30, "probe damping the system - %d", stabilityCount_);
          stabilityCount_ = 0;
          result = 0;
        } else {
          state_ = lastProbe_ = ADAPTIVE_PROBE_EXCITE;
          EngineLog(30, "probe exciting the system - %d", stabilityCount_);
          stabilityCount_ = 0;
          result = 2;
        }
        break;
      case ADAPTIVE_EXCITE: state_ = ADAPTIVE_NOP; result = 1; break;
      // The added connection brought no gain, so it is taken away again.
      case ADAPTIVE_PROBE_EXCITE: state_ = ADAPTIVE_NOP; result = 0; break;
      // Fewer connections gave the same throughput, so the removal goes on.
      case ADAPTIVE_PROBE_DAMP: state_ = ADAPTIVE_DAMP; result = 0; break;
      default: result = 1; break;
    }
  }
  // Reached only with stable averages, so the next comparison is against the last stable test and
  // not the last sample.
  previousAverage_ = currentAverage_;
  lastDecisionState_ = state_;
  return result;
}

DleAdaptiveState AdaptiveConnectionController::Report() const {
  DleAdaptiveState report;
  report.currentAverage = currentAverage_;
  report.previousAverage = previousAverage_;
  report.variance = variance_;
  report.decisionState = AdaptiveStateName(lastDecisionState_);
  report.holdState = AdaptiveStateName(holdCode_);
  report.writeBackState = writeBackOk_ == 1 ? "NOP" : "DAMP";
  report.divergence = divergenceText_;
  report.stable = stable_;
  return report;
}

void AdaptiveConnectionController::step() {
  const uint32_t active = target_.activeConnections();
  ++adaptiveSamples_;
  sample();
  // Sent before the decision, so the decision and write-back fields describe an earlier step.
  target_.report(Report());
  if (!target_.dynamicConnectionCount() || adaptiveSamples_ <= active / 4 + 4) return;
  stable_ = false;
  const uint64_t queued = target_.serializationQueueLength();
  writeBackOk_ = queued <= kWriteBackLimit ? 1 : 0;
  int32_t result = 1;
  bool decided = false;
  if (queued > kWriteBackLimit) {
    state_ = ADAPTIVE_DAMP;
    decided = true;
    result = 0;
  } else {
    result = divergenceTest();
    decided = stable_;
    if (!decided) result = 1;
  }
  // The sample counter is not reset here, so an unstable result is tested again at the next step
  // instead of after a new waiting period.
  if (!decided) return;
  adaptiveSamples_ = 0;
  if (result == 2) {
    if (active < target_.maxConnections()) {
      EngineLog(30, "incrementing the thread. now the active thread count is %d",
                static_cast<int>(active + 1));
      target_.activateNext();
      return;
    }
    // At the bound the move is dropped, and the neutral state keeps the next test from judging a
    // change that was never made.
    state_ = ADAPTIVE_NOP;
  } else if (result == 0) {
    if (active > 1) {
      EngineLog(30, "decrementing the thread count. now the active thread count is %d",
                static_cast<int>(active - 1));
      target_.deactivateOne();
      return;
    }
    state_ = ADAPTIVE_NOP;
  }
}

}  // namespace dle
