#ifndef PLATFORM_SYSTEM_CPU_INFO_H_
#define PLATFORM_SYSTEM_CPU_INFO_H_

#include <cstdint>
#include <optional>
#include <string>

#include "platform/system/host_facts.h"

namespace platform {

// What the host tells of its processor; each fact is empty when it could not be read.
struct CpuFacts {
  std::string brand;
  std::optional<int32_t> coreCount;
  std::optional<uint64_t> frequencyHz;
};

// From /proc/cpuinfo: the brand is the first "model name"; the cores are the first "cpu cores"
// (cores per package), else the number of distinct physical and core id pairs. The frequency is
// cpu0's cpufreq maximum, else the first "cpu MHz".
CpuFacts ReadCpuFacts(const HostFacts& host);

// Installed memory in bytes: the online memory blocks of /sys, else MemTotal of /proc/meminfo;
// false when neither can be read.
bool ReadMemoryBytes(const HostFacts& host, uint64_t& bytes);

}  // namespace platform

#endif  // PLATFORM_SYSTEM_CPU_INFO_H_
