/*
 * Checks the hardware queries against a fake host whose files, links, free space, screen density
 * and OpenGL versions are set by each test. Tests on the fixture run the whole path from host data
 * to formatted text, often calling a query first with nothing set to pin down its failure result.
 * The DisplaysFromReportTest cases need no host: they build display reports by hand and pass them
 * straight to AppendDisplaysFromReport. Several tests start with a filled text, map or list to
 * show what a call leaves alone.
 */
#include "foundation/system/hardware_facts.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/system/host_facts.h"
#include "platform/system/host_facts_fake.h"

namespace {

using Dictionary = std::map<std::string, std::string>;

class HardwareFactsTest : public ::testing::Test {
 protected:
  // Must stay declared before install_, which is initialised from it; members are destroyed in
  // reverse order, so the fake also outlives the override.
  platform::FakeHostFacts host_;
  platform::ScopedHostFactsOverride install_{host_};
};

TEST_F(HardwareFactsTest, MemoryIsWholeGibibytes) {
  std::string gigabytes = "kept";
  // The fake has no memory file yet, so the read fails and the caller's text must survive.
  EXPECT_FALSE(GetMachineRAM(gigabytes));
  EXPECT_EQ(gigabytes, "kept");

  // 17179869184 bytes, then the largest size below it that the kernel can report.
  host_.SetFile("/proc/meminfo", "MemTotal:       16777216 kB\n");
  ASSERT_TRUE(GetMachineRAM(gigabytes));
  EXPECT_EQ(gigabytes, "16");
  // This is 17179868160 bytes, 1024 short of 16 GiB, so rounding to nearest would wrongly give 16.
  host_.SetFile("/proc/meminfo", "MemTotal:       16777215 kB\n");
  ASSERT_TRUE(GetMachineRAM(gigabytes));
  EXPECT_EQ(gigabytes, "15");
}

TEST_F(HardwareFactsTest, FreeSpaceInDecimalGigabytesPerMeasurableVolume) {
  host_.SetFile("/proc/self/mounts",
                "/dev/vda1 / ext4 rw 0 0\n/dev/vdb1 /srv/data xfs rw 0 0\n"
                "/dev/vdc1 /mnt/gone ext4 rw 0 0\ntmpfs /tmp tmpfs rw 0 0\n");
  // The link name carries the space as the four characters \x20, and the expected volume name
  // shows it decoded.
  host_.SetLink("/dev/disk/by-label/Macintosh\\x20HD", "/dev/vda1");
  host_.SetFreeBytes("/", 500107862016);
  // 0.999999999 GB rounds up to "1.00", unlike the memory size, which is cut off.
  host_.SetFreeBytes("/srv/data", 999999999);
  // The tmpfs mount is given a size, so its absence from the result comes from the volume listing
  // and not from a failed measurement. /mnt/gone is the opposite case: a listed device without a
  // size.
  host_.SetFreeBytes("/tmp", 1000000000);

  Dictionary volumes;
  ASSERT_TRUE(GetFreeSpaceOnHD(volumes));
  EXPECT_EQ(volumes, (Dictionary{{"Macintosh HD", "500.11"}, {"data", "1.00"}}));
  std::string systemDrive;
  ASSERT_TRUE(GetSystemDrive(systemDrive));
  EXPECT_EQ(systemDrive, "Macintosh HD");
}

TEST_F(HardwareFactsTest, FreeSpaceWithoutVolumes) {
  Dictionary volumes;
  EXPECT_FALSE(GetFreeSpaceOnHD(volumes));
  // Mounts exist here, but none of them counts as a volume, which must fail just like a missing
  // mount table.
  host_.SetFile("/proc/self/mounts", "proc /proc proc rw 0 0\ntmpfs /run tmpfs rw 0 0\n");
  EXPECT_FALSE(GetFreeSpaceOnHD(volumes));

  // Mounted but not measurable: true with nothing added, and an unlabelled system volume.
  host_.SetFile("/proc/self/mounts", "/dev/sda2 / ext4 rw 0 0\n");
  ASSERT_TRUE(GetFreeSpaceOnHD(volumes));
  EXPECT_TRUE(volumes.empty());
  std::string systemDrive;
  ASSERT_TRUE(GetSystemDrive(systemDrive));
  EXPECT_EQ(systemDrive, "root");
}

TEST_F(HardwareFactsTest, ProcessorFactsAreAddedWhenRead) {
  Dictionary facts{{"other", "kept"}};
  // The call succeeds with nothing read, and adds no empty values beside the caller's entry.
  ASSERT_TRUE(GetCPUDetails(facts));
  EXPECT_EQ(facts, (Dictionary{{"other", "kept"}}));

  host_.SetFile("/proc/cpuinfo",
                "processor\t: 0\nmodel name\t: Example CPU\ncpu MHz\t\t: 2096.000\n"
                "cpu cores\t: 8\n");
  // The 2096 MHz in the file become 2.096 GHz, which two decimals round to "2.10".
  ASSERT_TRUE(GetCPUDetails(facts));
  EXPECT_EQ(facts, (Dictionary{{"other", "kept"},
                               {"name", "Example CPU"},
                               {"numberOfCores", "8"},
                               {"frequencyInGHz", "2.10"}}));

  // The value is in kHz, so 2600000 is 2.60 GHz; it takes precedence over the 2096 MHz still
  // present in /proc/cpuinfo.
  host_.SetFile("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "2600000\n");
  ASSERT_TRUE(GetCPUDetails(facts));
  EXPECT_EQ(facts["frequencyInGHz"], "2.60");
}

TEST_F(HardwareFactsTest, DensityRatioOfTheMainScreen) {
  EXPECT_EQ(GetMachineDPI(), 0.0f);
  host_.SetScreenDpi(144.0);
  EXPECT_EQ(GetMachineDPI(), 2.0f);
  host_.SetScreenDpi(72.0);
  EXPECT_EQ(GetMachineDPI(), 1.0f);
  host_.SetScreenDpi(143.9);  // truncated to whole dots per inch first
  // Exact comparison works because both sides divide the same two floats; without the truncation
  // the ratio would be nearer 1.9986 than 1.9861.
  EXPECT_EQ(GetMachineDPI(), 143.0f / 72.0f);
}

// Builds one report item; leaving out the displays gives a graphics processor with nothing
// attached.
platform::DisplayReportItem Item(Dictionary properties, std::vector<Dictionary> displays = {}) {
  return platform::DisplayReportItem{std::move(properties), std::move(displays)};
}

// One memory text and its expected result, where nullopt means that the "vRAMInMB" key must be
// absent, not merely empty.
struct MemoryCase {
  Dictionary properties;
  std::optional<std::string> megabytes;
};

TEST(DisplaysFromReportTest, MemoryBecomesMegabytes) {
  const MemoryCase cases[] = {
      {{{"spdisplays_vram", "4 GB"}}, "4000"},
      {{{"spdisplays_vram", "1536 MB"}}, "1536"},
      {{{"spdisplays_vram", "524288 KB"}}, "524.288000"},
      {{{"spdisplays_vram", "1.5 GB"}}, "1500"},
      {{{"spdisplays_vram", ""}, {"_spdisplays_vram", "2 GB"}}, "2000"},
      {{{"_spdisplays_vram", "256 MB"}}, "256"},
      {{{"spdisplays_vram", "1536"}}, std::nullopt},
      {{{"spdisplays_vram", "8 GB shared"}}, std::nullopt},
      {{{"sppci_model", "Only a model"}}, std::nullopt},
  };
  for (const MemoryCase& test : cases) {
    DisplayList displays;
    ASSERT_TRUE(AppendDisplaysFromReport({{Item(test.properties)}}, displays));
    ASSERT_EQ(displays.size(), 1u);
    const auto found = displays[0].find("vRAMInMB");
    // The label is the value of the first key in map order, so every case needs at least one
    // property. In the fallback case "_spdisplays_vram" sorts first, which makes the label "2 GB".
    const std::string label = test.properties.begin()->second;
    if (test.megabytes) {
      ASSERT_NE(found, displays[0].end()) << label;
      EXPECT_EQ(found->second, *test.megabytes) << label;
    } else {
      EXPECT_EQ(found, displays[0].end()) << label;
    }
  }
}

// The expected sides are texts, because the parser copies them without converting them to numbers.
struct ResolutionCase {
  const char* resolution;
  const char* width;
  const char* height;
};

// The last three cases keep the "0" defaults: no spaced separator, an empty width, and one side
// too many. "1600 Retina" shows that only " @ " ends the height.
TEST(DisplaysFromReportTest, ResolutionGivesWidthAndHeight) {
  const ResolutionCase cases[] = {
      {"1920 x 1080 @ 60 Hz", "1920", "1080"}, {"2560 x 1600 Retina", "2560", "1600 Retina"},
      {"1920x1080", "0", "0"},                 {" x 1080", "0", "0"},
      {"1 x 2 x 3", "0", "0"},
  };
  for (const ResolutionCase& test : cases) {
    DisplayList displays;
    // The item has no properties, but its one display is enough to keep it from being skipped.
    ASSERT_TRUE(AppendDisplaysFromReport(
        {{Item({}, {{{"_spdisplays_resolution", test.resolution}}})}}, displays));
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0]["widthInPixels"], test.width) << test.resolution;
    EXPECT_EQ(displays[0]["heightInPixels"], test.height) << test.resolution;
  }
}

TEST(DisplaysFromReportTest, OneEntryPerDisplayOrPerProcessorWithoutOne) {
  // The first item has two displays, which share its model and memory but differ in size and
  // primary flag. The blank second item must vanish, and the third, without displays, still gives
  // one entry.
  const platform::DisplayReport report{{
      Item({{"sppci_model", "Radeon Pro 560X"}, {"spdisplays_vram", "4 GB"}},
           {{{"spdisplays_main", "spdisplays_yes"},
             {"_spdisplays_resolution", "1920 x 1080 @ 60 Hz"}},
            {{"spdisplays_main", "spdisplays_no"}}}),
      Item({}),
      Item({{"sppci_model", "Intel UHD Graphics 630"}}),
  }};
  // The earlier entry must stay in front, as the function appends and does not clear.
  DisplayList displays{{{"earlier", "entry"}}};
  ASSERT_TRUE(AppendDisplaysFromReport(report, displays));
  EXPECT_EQ(displays, (DisplayList{{{"earlier", "entry"}},
                                   {{"gpuModelName", "Radeon Pro 560X"},
                                    {"vRAMInMB", "4000"},
                                    {"widthInPixels", "1920"},
                                    {"heightInPixels", "1080"},
                                    {"isPrimary", "true"}},
                                   {{"gpuModelName", "Radeon Pro 560X"},
                                    {"vRAMInMB", "4000"},
                                    {"widthInPixels", "0"},
                                    {"heightInPixels", "0"},
                                    {"isPrimary", "false"}},
                                   {{"gpuModelName", "Intel UHD Graphics 630"},
                                    {"widthInPixels", "0"},
                                    {"heightInPixels", "0"},
                                    {"isPrimary", "false"}}}));
}

TEST(DisplaysFromReportTest, EmptyItemListFailsWithoutTouchingTheList) {
  DisplayList displays{{{"earlier", "entry"}}};
  EXPECT_FALSE(AppendDisplaysFromReport({}, displays));
  EXPECT_EQ(displays.size(), 1u);
}

TEST_F(HardwareFactsTest, GraphicsFromTheHost) {
  DisplayList displays;
  std::string openGL = "kept";
  // The overall result is false, yet the OpenGL text has already changed from "kept" to "0".
  EXPECT_FALSE(GetGPUDetails(displays, openGL));
  EXPECT_EQ(openGL, "0");
  EXPECT_TRUE(displays.empty());

  // The highest version stands in the middle, so taking the first or last one would fail.
  host_.SetOpenGLMajorVersions({2, 4, 3});
  host_.SetFile("/sys/class/drm/card0/device/vendor", "0x1002\n");
  host_.SetFile("/sys/class/drm/card0/device/device", "0x73bf\n");
  // 2147483648 bytes are 2048 MiB; the expected "2048" differs from the "2000" that a "2 GB" text
  // would give.
  host_.SetFile("/sys/class/drm/card0/device/mem_info_vram_total", "2147483648\n");
  host_.SetFile("/sys/class/drm/card0-DP-1/status", "connected\n");
  host_.SetFile("/sys/class/drm/card0-DP-1/modes", "2560x1440\n");
  ASSERT_TRUE(GetGPUDetails(displays, openGL));
  EXPECT_EQ(openGL, "4");
  // The model name joins the vendor and device numbers without their 0x prefixes.
  EXPECT_EQ(displays, (DisplayList{{{"gpuModelName", "1002:73bf"},
                                    {"vRAMInMB", "2048"},
                                    {"widthInPixels", "2560"},
                                    {"heightInPixels", "1440"},
                                    {"isPrimary", "true"}}}));
}

}  // namespace
