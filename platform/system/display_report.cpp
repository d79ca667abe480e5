#include "platform/system/display_report.h"

#include <string_view>

#include "platform/system/host_text.h"

namespace platform {
namespace {

constexpr const char* kDrmFolder = "/sys/class/drm";

// "card" and digits only: "card0-HDMI-A-1" is a connector, "renderD128" a render node.
bool IsCardName(const std::string& name) {
  return name.size() > 4 && name.starts_with("card") &&
         name.find_first_not_of("0123456789", 4) == std::string::npos;
}

std::string ReadTrimmed(const HostFacts& host, const std::string& path) {
  std::string text;
  if (!host.ReadTextFile(path, text)) return "";
  return std::string(host_text::Trim(text));
}

std::string WithoutHexPrefix(const std::string& id) {
  return id.starts_with("0x") ? id.substr(2) : id;
}

// "1920x1080" (or "1920x1080i") as "1920 x 1080"; empty when the mode is not of that form.
std::string ResolutionText(std::string_view mode) {
  const size_t x = mode.find('x');
  if (x == 0 || x == std::string_view::npos) return "";
  const std::string_view width = mode.substr(0, x);
  std::string_view height = mode.substr(x + 1);
  height = height.substr(0, height.find_first_not_of("0123456789"));
  uint64_t unused = 0;
  if (!host_text::ParseUnsigned(width, unused) || !host_text::ParseUnsigned(height, unused)) {
    return "";
  }
  return std::string(width) + " x " + std::string(height);
}

DisplayReportItem ReadCard(const HostFacts& host, const std::string& card,
                           const std::vector<std::string>& drmEntries, bool& mainTaken) {
  DisplayReportItem item;
  const std::string device = std::string(kDrmFolder) + "/" + card + "/device/";
  const std::string vendor = WithoutHexPrefix(ReadTrimmed(host, device + "vendor"));
  const std::string model = WithoutHexPrefix(ReadTrimmed(host, device + "device"));
  if (!vendor.empty() && !model.empty()) item.properties["sppci_model"] = vendor + ":" + model;
  uint64_t vramBytes = 0;
  if (host_text::ParseUnsigned(ReadTrimmed(host, device + "mem_info_vram_total"), vramBytes) &&
      vramBytes >= (1u << 20)) {
    item.properties["spdisplays_vram"] = std::to_string(vramBytes >> 20) + " MB";
  }
  for (const std::string& entry : drmEntries) {
    if (!entry.starts_with(card + "-")) continue;
    const std::string connector = std::string(kDrmFolder) + "/" + entry + "/";
    if (ReadTrimmed(host, connector + "status") != "connected") continue;
    std::map<std::string, std::string> display;
    if (!mainTaken) {
      display["spdisplays_main"] = "spdisplays_yes";
      mainTaken = true;
    }
    std::string modes;
    if (host.ReadTextFile(connector + "modes", modes)) {
      const std::vector<std::string_view> lines = host_text::Lines(modes);
      const std::string resolution =
          lines.empty() ? "" : ResolutionText(host_text::Trim(lines.front()));
      if (!resolution.empty()) display["_spdisplays_resolution"] = resolution;
    }
    item.displays.push_back(std::move(display));
  }
  return item;
}

}  // namespace

bool ReadDisplayReport(const HostFacts& host, DisplayReport& report) {
  std::vector<std::string> entries;
  if (!host.ListFolder(kDrmFolder, entries)) return false;
  DisplayReport built;
  bool mainTaken = false;
  for (const std::string& entry : entries) {
    if (IsCardName(entry)) built.items.push_back(ReadCard(host, entry, entries, mainTaken));
  }
  if (built.items.empty()) return false;
  report = std::move(built);
  return true;
}

}  // namespace platform
