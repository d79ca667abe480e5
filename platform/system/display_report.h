#ifndef PLATFORM_SYSTEM_DISPLAY_REPORT_H_
#define PLATFORM_SYSTEM_DISPLAY_REPORT_H_

#include <map>
#include <string>
#include <vector>

#include "platform/system/host_facts.h"

namespace platform {

// One graphics processor of the display report, in the platform report's keys: "sppci_model"
// (the model), "spdisplays_vram" or "_spdisplays_vram" (memory such as "1536 MB"), and its
// displays ("spdisplays_ndrvs"), each with "spdisplays_main" ("spdisplays_yes" for the main
// display) and "_spdisplays_resolution" (such as "1920 x 1080").
struct DisplayReportItem {
  std::map<std::string, std::string> properties;
  std::vector<std::map<std::string, std::string>> displays;
};

// The report's item list ("_items").
struct DisplayReport {
  std::vector<DisplayReportItem> items;
};

// Builds the report from /sys/class/drm: one item per card, its model the PCI vendor and device
// ids ("8086:9a49"), its memory the driver's VRAM size where the driver tells it, and one display
// per connected connector with its preferred mode. The first connected display is the main one:
// without a display server there is no other notion of it. False when there is no card.
bool ReadDisplayReport(const HostFacts& host, DisplayReport& report);

}  // namespace platform

#endif  // PLATFORM_SYSTEM_DISPLAY_REPORT_H_
