#include "platform/system/display_report.h"

#include <gtest/gtest.h>

#include "platform/system/host_facts_fake.h"

namespace platform {
namespace {

using Dictionary = std::map<std::string, std::string>;

// A discrete card with two connected outputs (one without modes) and one unplugged, an
// integrated card with a panel, and the render node and version file that are no cards.
void AddTwoCards(FakeHostFacts& host) {
  const std::string drm = "/sys/class/drm/";
  host.SetFile(drm + "card0/device/vendor", "0x1002\n");
  host.SetFile(drm + "card0/device/device", "0x73bf\n");
  host.SetFile(drm + "card0/device/mem_info_vram_total", "17163091968\n");
  host.SetFile(drm + "card0-DP-1/status", "connected\n");
  host.SetFile(drm + "card0-DP-1/modes", "2560x1440\n1920x1080\n");
  host.SetFile(drm + "card0-DP-2/status", "disconnected\n");
  host.SetFile(drm + "card0-DP-2/modes", "1024x768\n");
  host.SetFile(drm + "card0-HDMI-A-1/status", "connected\n");
  host.SetFile(drm + "card0-HDMI-A-1/modes", "");
  host.SetFile(drm + "card1/device/vendor", "0x8086\n");
  host.SetFile(drm + "card1/device/device", "0x9a49\n");
  host.SetFile(drm + "card1-eDP-1/status", "connected\n");
  host.SetFile(drm + "card1-eDP-1/modes", "1920x1200i\n");
  host.SetFile(drm + "renderD128/dev", "226:128\n");
  host.SetFile(drm + "version", "drm 1.1.0 20060810\n");
}

TEST(DisplayReportTest, OneItemPerCardWithItsConnectedDisplays) {
  FakeHostFacts host;
  AddTwoCards(host);

  DisplayReport report;
  ASSERT_TRUE(ReadDisplayReport(host, report));
  ASSERT_EQ(report.items.size(), 2u);
  EXPECT_EQ(report.items[0].properties,
            (Dictionary{{"sppci_model", "1002:73bf"}, {"spdisplays_vram", "16368 MB"}}));
  EXPECT_EQ(report.items[0].displays,
            (std::vector<Dictionary>{
                {{"spdisplays_main", "spdisplays_yes"}, {"_spdisplays_resolution", "2560 x 1440"}},
                {}}));
  EXPECT_EQ(report.items[1].properties, (Dictionary{{"sppci_model", "8086:9a49"}}));
  EXPECT_EQ(report.items[1].displays,
            (std::vector<Dictionary>{{{"_spdisplays_resolution", "1920 x 1200"}}}));
}

TEST(DisplayReportTest, NoCardGivesFalse) {
  FakeHostFacts host;
  DisplayReport report;
  EXPECT_FALSE(ReadDisplayReport(host, report));

  host.SetFile("/sys/class/drm/version", "drm 1.1.0 20060810\n");
  host.SetFile("/sys/class/drm/renderD128/dev", "226:128\n");
  EXPECT_FALSE(ReadDisplayReport(host, report));
}

}  // namespace
}  // namespace platform
