/*
 * Drives the controller with a fake download whose clock, byte count and queue length are plain
 * fields, so no test waits for real time. SteadyStep moves the clock and the bytes forward and
 * then runs a whole step, which covers sampling, the waiting period and the connection bounds. The
 * table and plateau tests skip sampling: they set the averages with setForTest and call
 * divergenceTest directly.
 */
#include "download/engine/adaptive_connection_controller.h"

#include <gtest/gtest.h>

#include <vector>

namespace dle {
namespace {

// A download whose clock, byte count and queue the test sets.
class FakeTarget : public AdaptiveTarget {
 public:
  uint32_t activeConnections() override { return active; }
  void activateNext() override { ++active; ++added; }
  void deactivateOne() override { --active; ++removed; }
  uint64_t serializationQueueLength() override { return queued; }
  uint64_t totalBytesRead() override { return bytes; }
  uint64_t maxConnections() override { return max; }
  bool dynamicConnectionCount() override { return dynamic; }
  int64_t nowSeconds() override { return now; }
  void report(const DleAdaptiveState& state) override { reports.push_back(state); }

  uint32_t active = 4;
  int added = 0;
  int removed = 0;
  uint64_t queued = 0;
  uint64_t bytes = 0;
  uint64_t max = 12;
  bool dynamic = true;
  // Must not lead to a sample at time 0, because the controller takes a last sample time of 0 to
  // mean that there is no baseline yet.
  int64_t now = 1000;
  std::vector<DleAdaptiveState> reports;
};

// One step a second at a steady `kbps` thousand bytes per second.
void SteadyStep(AdaptiveConnectionController& controller, FakeTarget& target, uint64_t kbps) {
  target.now += 1;
  target.bytes += kbps * 1000;
  controller.step();
}

TEST(AdaptiveConnectionControllerTest, TheFirstDecisionWaitsForEnoughSamples) {
  FakeTarget target;
  AdaptiveConnectionController controller(target);
  target.queued = 501;
  // With four connections a decision needs more than 4 / 4 + 4 = 5 samples.
  for (int i = 0; i < 5; ++i) SteadyStep(controller, target, 100);
  EXPECT_EQ(target.removed, 0);
  SteadyStep(controller, target, 100);
  EXPECT_EQ(target.removed, 1);
  EXPECT_EQ(controller.adaptiveSamples(), 0u);
  EXPECT_EQ(target.reports.size(), 6u);
  // The sixth step did find the backlog, but it sent its report before looking at the queue, so
  // the report still shows the earlier value.
  EXPECT_EQ(target.reports.back().writeBackState, "NOP");
}

TEST(AdaptiveConnectionControllerTest, ABacklogOf501RemovesAndOf500DoesNot) {
  // With a rate of 0 the averages and the variance are 0 as well, which counts as stable. The run
  // with 500 therefore reaches a real verdict on the sixth step and is not merely undecided.
  for (uint64_t queued : {500u, 501u}) {
    FakeTarget target;
    target.queued = queued;
    AdaptiveConnectionController controller(target);
    // A steady rate after EXCITE: the first stable test holds (equal divergence, NOP).
    for (int i = 0; i < 6; ++i) SteadyStep(controller, target, 0);
    EXPECT_EQ(target.removed, queued > 500 ? 1 : 0) << queued;
  }
}

TEST(AdaptiveConnectionControllerTest, DivergenceTable) {
  const struct {
    int32_t state;
    uint64_t previous;
    uint64_t current;
    int32_t newState;
    int32_t result;
    const char* text;
  } cases[] = {
      {ADAPTIVE_DAMP, 100, 111, ADAPTIVE_DAMP, 0, "Positive Divergence"},
      {ADAPTIVE_NOP, 100, 111, ADAPTIVE_EXCITE, 2, "Positive Divergence"},
      {ADAPTIVE_EXCITE, 100, 110, ADAPTIVE_NOP, 1, "Equal Divergence"},
      {ADAPTIVE_EXCITE, 100, 111, ADAPTIVE_EXCITE, 2, "Positive Divergence"},
      {ADAPTIVE_EXCITE, 100, 89, ADAPTIVE_DAMP, 0, "negative Divergence"},
      {ADAPTIVE_DAMP, 100, 89, ADAPTIVE_EXCITE, 2, "negative Divergence"},
      {ADAPTIVE_PROBE_EXCITE, 100, 106, ADAPTIVE_EXCITE, 2, "Positive Divergence"},
      {ADAPTIVE_PROBE_EXCITE, 100, 105, ADAPTIVE_NOP, 0, "Equal Divergence"},
      {ADAPTIVE_PROBE_EXCITE, 100, 94, ADAPTIVE_NOP, 0, "negative Divergence"},
      {ADAPTIVE_PROBE_DAMP, 100, 106, ADAPTIVE_DAMP, 0, "Positive Divergence"},
      {ADAPTIVE_PROBE_DAMP, 100, 94, ADAPTIVE_NOP, 2, "negative Divergence"},
      {ADAPTIVE_PROBE_DAMP, 100, 100, ADAPTIVE_DAMP, 0, "Equal Divergence"},
  };
  // A fresh controller for each row keeps the stability count and the last probe of one case out
  // of the next. The rows sit on both sides of the thresholds: from 100, a rise to 110 is equal
  // and 111 positive, while for a probe 105 is equal and 106 positive.
  for (const auto& c : cases) {
    FakeTarget target;
    AdaptiveConnectionController controller(target);
    controller.setForTest(c.state, c.previous, c.current);
    EXPECT_EQ(controller.divergenceTest(), c.result) << c.state << " " << c.current;
    EXPECT_EQ(controller.state(), c.newState) << c.state << " " << c.current;
    EXPECT_EQ(controller.divergenceText(), c.text);
    EXPECT_EQ(controller.previousAverage(), c.current);
  }
}

TEST(AdaptiveConnectionControllerTest, APlateauProbesDownThenUp) {
  FakeTarget target;
  AdaptiveConnectionController controller(target);
  // The first equal result only raises the stability count to 1; the second reaches 2 and starts a
  // probe. A new controller holds PROBE_EXCITE as its last probe, so the first one goes down.
  controller.setForTest(ADAPTIVE_NOP, 100, 100);
  EXPECT_EQ(controller.divergenceTest(), 1);
  EXPECT_EQ(controller.divergenceTest(), 0);
  EXPECT_EQ(controller.state(), ADAPTIVE_PROBE_DAMP);
  // setForTest leaves the last probe alone, which is why the same two calls now probe upwards.
  controller.setForTest(ADAPTIVE_NOP, 100, 100);
  controller.divergenceTest();
  EXPECT_EQ(controller.divergenceTest(), 2);
  EXPECT_EQ(controller.state(), ADAPTIVE_PROBE_EXCITE);
}

TEST(AdaptiveConnectionControllerTest, UnstableAveragesChangeNothingAndBoundsHold) {
  FakeTarget target;
  target.active = 1;
  AdaptiveConnectionController controller(target);
  // Rates that jump keep the variance above (10 % of the mean) squared.
  const uint64_t rates[] = {0, 1000, 0, 1000, 0, 1000, 0};
  for (uint64_t rate : rates) SteadyStep(controller, target, rate);
  EXPECT_FALSE(controller.stable());
  EXPECT_EQ(controller.previousAverage(), 0u);
  EXPECT_EQ(target.added + target.removed, 0);

  // A decision to remove the only connection holds instead.
  target.queued = 501;
  // The backlog skips the stability check, so this step does decide. Its verdict is to remove, but
  // with one connection left the controller only falls back to NOP.
  SteadyStep(controller, target, 0);
  EXPECT_EQ(target.active, 1u);
  EXPECT_EQ(controller.state(), ADAPTIVE_NOP);
}

}  // namespace
}  // namespace dle
