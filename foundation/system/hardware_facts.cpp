/*
 * Answers questions about the machine by asking the current platform host and turning its numbers
 * into text maps. The processor, memory, volume and screen queries each read one kind of fact and
 * format it themselves. Graphics takes a longer path: GetGPUDetails settles the OpenGL text, reads
 * a display report and passes it to AppendDisplaysFromReport, which builds one base entry per item
 * and refines a copy for each attached display. The helpers in the unnamed namespace hold the
 * parsing rules for memory and resolution texts.
 */
#include "foundation/system/hardware_facts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>

#include "foundation/text/string_utils.h"
#include "platform/system/cpu_info.h"
#include "platform/system/host_facts.h"
#include "platform/system/volumes.h"

namespace {

constexpr double kBytesPerGigabyte = 1e9;
constexpr uint64_t kBytesPerGibibyte = uint64_t{1} << 30;
constexpr float kPointsPerInch = 72.0f;

// "%.<decimals>f" in the C locale, whatever locale the process has set.
std::string FormatFixed(double value, int decimals) {
  // In fixed form the largest double has 309 digits before the point, so with the 2 or 6 decimals
  // used here every finite value fits.
  char buffer[512];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return error == std::errc() ? std::string(buffer, end) : std::string();
}

// The number at the start of the text, 0 when there is none.
double LeadingNumber(const std::string& text) {
  double value = 0;
  // The result is not checked: from_chars leaves the value at 0 when no number can be read, and
  // ignores text after the number.
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// Whole gigabytes gain three zeros. A fraction ("1.5 GB") is turned into whole megabytes, as
// "1.5000" would read as one and a half megabytes.
std::string GigabytesAsMegabytes(const std::string& number) {
  double value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // Only a text that is wholly a number with a point is scaled: "1.5" gives 1500, while "4"
  // becomes "4000" by appending. The upper bound keeps the product below 1e15, well inside what
  // llround can return.
  if (number.find('.') == std::string::npos || error != std::errc() ||
      end != number.data() + number.size() || !(value >= 0 && value < 1e12)) {
    return number + "000";
  }
  return std::to_string(std::llround(value * 1000));
}

// "4 GB" gives 4000, "1536 MB" gives 1536, "524288 KB" gives 524.288000; a text that is not
// exactly a number and a unit gives nothing.
std::optional<std::string> MemoryInMegabytes(const std::string& memory) {
  std::vector<std::string> parts;
  if (SplitString(parts, memory, " ") != 2) return std::nullopt;
  if (parts[1] == "GB") return GigabytesAsMegabytes(parts[0]);
  if (parts[1] == "KB") return FormatFixed(LeadingNumber(parts[0]) / 1000, 6);
  // Any unit other than GB or KB ends here, with its number passed on unchanged and unchecked.
  return parts[0];
}

// A missing key and an empty value look the same to callers, which treat both as "not reported".
std::string Lookup(const std::map<std::string, std::string>& dictionary, const std::string& key) {
  const auto found = dictionary.find(key);
  return found == dictionary.end() ? std::string() : found->second;
}

std::map<std::string, std::string> BaseEntry(const platform::DisplayReportItem& item) {
  std::map<std::string, std::string> entry;
  const std::string model = Lookup(item.properties, "sppci_model");
  if (!model.empty()) entry["gpuModelName"] = model;
  std::string memory = Lookup(item.properties, "spdisplays_vram");
  if (memory.empty()) memory = Lookup(item.properties, "_spdisplays_vram");
  if (!memory.empty()) {
    if (std::optional<std::string> megabytes = MemoryInMegabytes(memory)) {
      entry["vRAMInMB"] = *megabytes;
    }
  }
  // These defaults give every entry the three keys, even when no display or usable resolution
  // follows.
  entry["widthInPixels"] = "0";
  entry["heightInPixels"] = "0";
  entry["isPrimary"] = "false";
  return entry;
}

// "1920 x 1080 @ 60 Hz" gives 1920 and 1080; whatever else follows the height stays with it.
void ApplyResolution(const std::string& resolution, std::map<std::string, std::string>& entry) {
  std::vector<std::string> sides;
  if (SplitString(sides, resolution, " x ") != 2) return;
  const std::string& width = sides[0];
  // Without " @ " find returns npos, and substr then keeps the whole text.
  const std::string height = sides[1].substr(0, sides[1].find(" @ "));
  // Both sides are checked before either is stored, so an entry never mixes a real width with a
  // default height.
  if (width.empty() || height.empty()) return;
  entry["widthInPixels"] = width;
  entry["heightInPixels"] = height;
}

}  // namespace

bool GetCPUDetails(std::map<std::string, std::string>& facts, tarvo::Logger* logger) {
  const platform::CpuFacts cpu = platform::ReadCpuFacts(platform::CurrentHostFacts());
  // Each fact replaces an older value under its key; a fact that cannot be read leaves the older
  // value in place.
  if (!cpu.brand.empty()) facts.insert_or_assign("name", cpu.brand);
  if (cpu.coreCount) facts.insert_or_assign("numberOfCores", std::to_string(*cpu.coreCount));
  if (cpu.frequencyHz) {
    const std::string gigahertz = FormatFixed(static_cast<double>(*cpu.frequencyHz) / 1e9, 2);
    if (!gigahertz.empty()) facts.insert_or_assign("frequencyInGHz", gigahertz);
  }
  return true;
}

bool GetMachineRAM(std::string& gigabytes) {
  uint64_t bytes = 0;
  if (!platform::ReadMemoryBytes(platform::CurrentHostFacts(), bytes)) return false;
  // Integer division drops the remainder: 17179869184 bytes give 16, and one byte less gives 15.
  gigabytes = std::to_string(bytes / kBytesPerGibibyte);
  return true;
}

bool GetFreeSpaceOnHD(std::map<std::string, std::string>& volumes) {
  const platform::HostFacts& host = platform::CurrentHostFacts();
  std::vector<platform::Volume> mounted;
  if (!platform::ListVolumes(host, mounted) || mounted.empty()) return false;
  for (const platform::Volume& volume : mounted) {
    uint64_t freeBytes = 0;
    // One unreadable volume is skipped so that the others are still reported.
    if (!host.ReadFreeBytes(volume.mountPoint, freeBytes)) continue;
    const float gigabytes = static_cast<float>(static_cast<double>(freeBytes) / kBytesPerGigabyte);
    // Volumes that share a name share one entry, and the last one listed wins.
    volumes.insert_or_assign(volume.name, FormatFixed(gigabytes, 2));
  }
  return true;
}

bool GetSystemDrive(std::string& name) {
  name = platform::ReadSystemVolumeName(platform::CurrentHostFacts());
  return true;
}

float GetMachineDPI() {
  double dotsPerInch = 0;
  // Written as a negated range so that NaN is refused too; the bound keeps the conversion to
  // int32_t below defined.
  if (!platform::CurrentHostFacts().ReadScreenDpi(dotsPerInch) ||
      !(dotsPerInch >= 0 && dotsPerInch < 1e6)) {
    return 0.0f;
  }
  return static_cast<float>(static_cast<int32_t>(dotsPerInch)) / kPointsPerInch;
}

bool GetGPUDetails(DisplayList& displays, std::string& openGLVersion) {
  const platform::HostFacts& host = platform::CurrentHostFacts();
  std::vector<int32_t> versions;
  if (host.ReadOpenGLMajorVersions(versions)) {
    // Starting from 0 makes an answer with an empty list read "0", the same as no answer.
    int32_t highest = 0;
    for (int32_t version : versions) highest = std::max(highest, version);
    openGLVersion = std::to_string(highest);
  } else {
    openGLVersion = "0";
  }
  platform::DisplayReport report;
  // The report must be read first; if that fails, the append is not run and the list stays as it
  // was.
  return platform::ReadDisplayReport(host, report) && AppendDisplaysFromReport(report, displays);
}

bool AppendDisplaysFromReport(const platform::DisplayReport& report, DisplayList& displays) {
  if (report.items.empty()) return false;
  for (const platform::DisplayReportItem& item : report.items) {
    // An item with neither properties nor displays adds nothing, so a true result does not promise
    // a new entry.
    if (item.properties.empty() && item.displays.empty()) continue;
    const std::map<std::string, std::string> base = BaseEntry(item);
    if (item.displays.empty()) {
      displays.push_back(base);
      continue;
    }
    for (const std::map<std::string, std::string>& display : item.displays) {
      // Each display starts from a fresh copy, so one display's size or primary flag cannot carry
      // over to the next.
      std::map<std::string, std::string> entry = base;
      if (Lookup(display, "spdisplays_main") == "spdisplays_yes") entry["isPrimary"] = "true";
      const std::string resolution = Lookup(display, "_spdisplays_resolution");
      if (!resolution.empty()) ApplyResolution(resolution, entry);
      displays.push_back(std::move(entry));
    }
  }
  return true;
}
