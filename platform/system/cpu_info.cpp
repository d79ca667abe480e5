/*
 * Works out processor and memory facts from the text files Linux offers under /proc and /sys, all
 * read through the HostFacts passed in. Each fact has a preferred source and a fallback. Text that
 * does not parse, is zero where that makes no sense, or would overflow counts as absent, so a
 * caller gets a missing value instead of a wrong one.
 */
#include "platform/system/cpu_info.h"

#include <charconv>
#include <cmath>
#include <set>
#include <string_view>
#include <utility>

#include "platform/system/host_text.h"

namespace platform {
namespace {

constexpr const char* kCpuInfoPath = "/proc/cpuinfo";
constexpr const char* kMaxFrequencyPath = "/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq";
constexpr const char* kMemInfoPath = "/proc/meminfo";
constexpr const char* kMemoryBlocksPath = "/sys/devices/system/memory";

std::optional<int32_t> ParseCount(std::string_view text) {
  uint64_t count = 0;
  if (!host_text::ParseUnsigned(text, count) || count == 0 || count > INT32_MAX) {
    return std::nullopt;
  }
  return static_cast<int32_t>(count);
}

// The kernel gives this value in kilohertz: "3600000" becomes 3600000000 Hz. The upper bound keeps
// the multiplication from wrapping.
std::optional<uint64_t> MaxFrequencyHz(const HostFacts& host) {
  std::string text;
  uint64_t kilohertz = 0;
  if (!host.ReadTextFile(kMaxFrequencyPath, text) ||
      !host_text::ParseUnsigned(host_text::Trim(text), kilohertz) || kilohertz == 0 ||
      kilohertz > UINT64_MAX / 1000) {
    return std::nullopt;
  }
  return kilohertz * 1000;
}

std::optional<uint64_t> MegahertzToHz(std::string_view text) {
  double megahertz = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), megahertz);
  // Beyond a terahertz the text is not a clock rate.
  if (error != std::errc() || end != text.data() + text.size() || !(megahertz > 0) ||
      megahertz > 1e6) {
    return std::nullopt;
  }
  return static_cast<uint64_t>(std::llround(megahertz * 1e6));
}

}  // namespace

CpuFacts ReadCpuFacts(const HostFacts& host) {
  CpuFacts facts;
  facts.frequencyHz = MaxFrequencyHz(host);
  std::string cpuInfo;
  if (!host.ReadTextFile(kCpuInfoPath, cpuInfo)) return facts;

  std::optional<int32_t> coresPerPackage;
  std::optional<uint64_t> megahertzHz;
  // Core ids repeat between packages, so each is paired with its package, and threads of one core
  // collapse into one entry. Two packages with cores 0 and 1 and two threads each list eight
  // processors but four pairs. The pairs are views, so cpuInfo must stay unchanged while they are
  // in use.
  std::set<std::pair<std::string_view, std::string_view>> coreIds;
  std::string_view physicalID;
  for (std::string_view line : host_text::Lines(cpuInfo)) {
    std::string_view key;
    std::string_view value;
    if (!host_text::SplitKeyValue(line, ':', key, value)) continue;
    if (key == "processor") {
      // A new processor entry begins; clearing the id keeps the previous entry's package from
      // being carried over.
      physicalID = {};
    } else if (key == "model name" && facts.brand.empty()) {
      facts.brand = value;
    } else if (key == "cpu cores" && !coresPerPackage) {
      coresPerPackage = ParseCount(value);
    } else if (key == "cpu MHz" && !megahertzHz) {
      megahertzHz = MegahertzToHz(value);
    } else if (key == "physical id") {
      physicalID = value;
    } else if (key == "core id") {
      coreIds.emplace(physicalID, value);
    }
  }
  facts.coreCount = coresPerPackage;
  // The pairs are counted only when no "cpu cores" line gave a usable number.
  if (!facts.coreCount && !coreIds.empty() && coreIds.size() <= INT32_MAX) {
    facts.coreCount = static_cast<int32_t>(coreIds.size());
  }
  // "cpu MHz" can follow the current clock, so it serves only when the maximum frequency is
  // unavailable.
  if (!facts.frequencyHz) facts.frequencyHz = megahertzHz;
  return facts;
}

// Installed memory as the kernel's online memory blocks. MemTotal leaves out what the firmware
// and kernel reserve, so a 16 GiB machine would report 15 and fail a "16 GB or more" check.
bool ReadOnlineBlockBytes(const HostFacts& host, uint64_t& bytes) {
  std::string blockSizeText;
  std::vector<std::string> names;
  if (!host.ReadTextFile(std::string(kMemoryBlocksPath) + "/block_size_bytes", blockSizeText) ||
      !host.ListFolder(kMemoryBlocksPath, names)) {
    return false;
  }
  const std::string_view hex = host_text::Trim(blockSizeText);
  uint64_t blockSize = 0;
  // The size is hexadecimal without a prefix: "8000000" is 134217728 bytes, or 128 MiB, so 128
  // online blocks make 16 GiB.
  auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), blockSize, 16);
  if (error != std::errc() || end != hex.data() + hex.size() || blockSize == 0) return false;
  uint64_t blocks = 0;
  for (const std::string& name : names) {
    std::string online;
    // Skips the other entries of the folder and a bare "memory", which is six characters long and
    // has no block number.
    if (!name.starts_with("memory") || name.size() == 6) continue;
    if (host.ReadTextFile(std::string(kMemoryBlocksPath) + "/" + name + "/online", online) &&
        host_text::Trim(online) == "1") {
      ++blocks;
    }
  }
  // No online block counts as failure, which sends ReadMemoryBytes on to MemTotal.
  if (blocks == 0 || blocks > UINT64_MAX / blockSize) return false;
  bytes = blocks * blockSize;
  return true;
}

bool ReadMemoryBytes(const HostFacts& host, uint64_t& bytes) {
  if (ReadOnlineBlockBytes(host, bytes)) return true;
  std::string memInfo;
  if (!host.ReadTextFile(kMemInfoPath, memInfo)) return false;
  for (std::string_view line : host_text::Lines(memInfo)) {
    std::string_view key;
    std::string_view value;
    if (!host_text::SplitKeyValue(line, ':', key, value) || key != "MemTotal") continue;
    uint64_t kilobytes = 0;
    // The kernel's "kB" here means 1024 bytes, so "2048 kB" gives 2097152. A MemTotal line in
    // another form ends the search with false, and bytes keeps its old value.
    if (!value.ends_with(" kB") ||
        !host_text::ParseUnsigned(host_text::Trim(value.substr(0, value.size() - 3)), kilobytes) ||
        kilobytes > UINT64_MAX / 1024) {
      return false;
    }
    bytes = kilobytes * 1024;
    return true;
  }
  return false;
}

}  // namespace platform
