#ifndef FOUNDATION_SYSTEM_HARDWARE_SUMMARY_MEASURE_H_
#define FOUNDATION_SYSTEM_HARDWARE_SUMMARY_MEASURE_H_

#include <json/json.h>

#include "foundation/logging/logger.h"

// The measuring half of the hardware summary, for hardware_summary.cpp only.
namespace hardware_summary {

// The sub-tag of every line the summary logs through its optional logger.
inline constexpr char kLogSubTag[] = "HardwareUtils";

// The "os" object: always "type", the other members when their queries answer.
Json::Value OperatingSystem(tarvo::Logger* logger);

// Adds the volume, memory, processor, screen, graphics and desktop-application members. A
// failed query leaves its members out and logs why; an error thrown part-way keeps what was
// gathered before it.
void Measure(Json::Value& summary, tarvo::Logger* logger);

}  // namespace hardware_summary

#endif  // FOUNDATION_SYSTEM_HARDWARE_SUMMARY_MEASURE_H_
