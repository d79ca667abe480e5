/*
 * Supplies the default random source and one shared record of default timings.
 */
#include "download/engine/engine_timings.h"

#include <ctime>
#include <random>

namespace dle {

uint32_t EngineTimings::DefaultRandom() {
  // Calls within the same second return the same number.
  std::minstd_rand generator(static_cast<uint32_t>(std::time(nullptr)));
  return static_cast<uint32_t>(generator());
}

const EngineTimings& DefaultEngineTimings() {
  static const EngineTimings timings;
  return timings;
}

}  // namespace dle
