/*
 * Exercises the way from image bytes to decoded payload text. The first fixture writes hand-built
 * image files and reads them back with ReadImagePayload, both well-formed ones and ones with
 * missing pieces or bad trailers. The second creates and attaches an image through the disk-image
 * tool, then looks for it as a started installer would, by bundle contents or by path, and reads
 * and decodes its payload. The last test covers what the extraction run writes or prints.
 */
#include "installer/config/embedded_payload.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "foundation/archive/disk_image_format.h"
#include "foundation/logging/logger.h"
#include "installer/config/embedded_payload_extraction.h"
#include "installer/log/installer_log.h"
#include "platform/settings/platform_settings.h"
#include "tests/support/disk_image_fixture.h"
#include "tests/support/file_test_folder.h"
#include "tests/support/recording_log_target.h"

namespace {

using file_test::ReadFile;
using file_test::WriteFile;

constexpr char kJson[] = "{\"sapcode\":\"ABCD\",\"environment\":\"stage\"}";

// Takes offset and length as they come, unchecked, so that a case can name a range that does not
// fit its file.
std::string Trailer(uint64_t offset, uint64_t length) {
  DiskImageTrailer trailer;
  trailer.xmlOffset = offset;
  trailer.xmlLength = length;
  const auto bytes = EncodeDiskImageTrailer(trailer);
  return std::string(bytes.begin(), bytes.end());
}

// `before` + `list` + `after`, then a trailer naming the list.
std::string ImageBytes(const std::string& before, const std::string& list,
                       const std::string& after = "") {
  // The list starts right where `before` ends, so the size of `before` is its offset: 3 for "ZIP".
  // `after` lies between the list and the trailer and is counted in neither number.
  return before + list + after + Trailer(before.size(), list.size());
}

std::string List(const std::string& members) {
  return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>" + members + "</dict></plist>";
}

class ImagePayloadTest : public ::testing::Test {
 protected:
  // Each call overwrites the same image file, so a case sees just its own bytes.
  ImagePayloadResult Read(const std::string& bytes, std::string& payload) {
    WriteFile(temp_ / "image.dmg", bytes);
    return ReadImagePayload(temp_ / "image.dmg", payload);
  }

  file_test::TempFolder temp_;
};

TEST_F(ImagePayloadTest, FindsThePayloadWhereverTheListLies) {
  // Another key with its own string, "zz", comes first, so a reader that took the first string of
  // the list would fail. The expected text is still Base64, as ReadImagePayload does not decode
  // it.
  const std::string second = List(
      "<key>resource-fork</key><string>zz</string>"
      "<key>ProductDetails</key>\n  <string>UEFZTE9BRA==</string>");
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"second key", ImageBytes("ZIP", second)},
      {"odd offset", ImageBytes("odd", second, "tail")},
      {"list at 0", ImageBytes("", second)},
      {"list right before the trailer", ImageBytes(std::string(4097, 'z'), second)},
      {"key at the very end",
       ImageBytes("ab", "<key>ProductDetails</key><string>UEFZTE9BRA==</string>")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string payload;
    ASSERT_EQ(ImagePayloadResult::kFound, Read(c.bytes, payload));
    EXPECT_EQ("UEFZTE9BRA==", payload);
  }
}

TEST_F(ImagePayloadTest, MissingPiecesAndBadTrailersGiveNoPayload) {
  const std::string list = List("<key>ProductDetails</key><string>UEFZTE9BRA==</string>");
  // The list starts at offset 3 here, which is why the trailers below that spoil only the length
  // keep 3 as their offset.
  const std::string body = "ZIP" + list;
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Trailer(3, 20) ends inside the 21 characters of the XML declaration, so the key lies beyond
  // the named range. 513 is one more than the 512 bytes of the trailer itself, which puts the
  // offset or the end of the list just outside the file. The wrapping cases have sums that look
  // small in 64 bits: UINT64_MAX + 16 gives 15, and 3 + (UINT64_MAX - 2) gives 0. The NUL case
  // passes the length 8 because a plain literal would end before its NUL.
  const Case cases[] = {
      {"no key", ImageBytes("ZIP", List("<key>Other</key><string>x</string>"))},
      {"no string after the key",
       ImageBytes("ZIP", List("<string>early</string><key>ProductDetails</key><data>AA==</data>"))},
      {"no closing string", ImageBytes("ZIP", List("<key>ProductDetails</key><string>UEFZ"))},
      {"NUL before the key", ImageBytes("ZIP", std::string("<plist>\0", 8) + list)},
      {"key outside the list", body + Trailer(3, 20)},
      {"offset past the end", body + Trailer(body.size() + 513, 1)},
      {"length past the end", body + Trailer(3, list.size() + 513)},
      {"offset wraps", body + Trailer(UINT64_MAX, 16)},
      {"length wraps", body + Trailer(3, UINT64_MAX - 2)},
      {"list beyond the cap", body + Trailer(0, kMaxDiskImagePropertyListSize + 1)},
      {"shorter than a trailer", list},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The marker text shows that a failed read leaves the caller's string as it was.
    std::string payload = "unchanged";
    EXPECT_EQ(ImagePayloadResult::kNotFound, Read(c.bytes, payload));
    EXPECT_EQ("unchanged", payload);
  }
  std::string payload;
  EXPECT_EQ(ImagePayloadResult::kCannotOpen, ReadImagePayload(temp_ / "missing.dmg", payload));
}

// The installer on an image attached by the tool, found the way a started installer finds it.
class EmbeddedPayloadTest : public ::testing::Test {
 protected:
  // The log target and logger come first so that whatever the tests trigger is recorded. The image
  // is built from a folder holding Installer.app, with details.json as its payload, and is then
  // attached so that its volume shows up under the tool's volumes folder.
  void SetUp() override {
    ASSERT_TRUE(tarvo::LogTargetRegistry::GetInstance().AddLogTarget(&target_));
    SetInstallerLogger(&logger_);
    MakeApp(temp_ / "source/Installer.app");
    WriteFile(temp_ / "details.json", kJson);
    ASSERT_TRUE(tool_.CreateImage(temp_ / "source", image_, temp_ / "details.json"));
    ASSERT_EQ(0, tool_.Run({"attach", image_, "-quiet"}));
  }
  // The result of the detach is not checked, because a test may have detached the volume already.
  // The logger and the target are unhooked here since both are members that are destroyed after
  // this method.
  void TearDown() override {
    tool_.Run({"detach", volume_});
    SetInstallerLogger(nullptr);
    tarvo::LogTargetRegistry::GetInstance().RemoveLogTarget(&target_);
  }

  // Writes the same names and bytes at any path, so two bundles made here compare as equal until a
  // test changes one.
  static void MakeApp(const std::string& path) {
    file_test::MakeFolder(path + "/Contents/MacOS");
    WriteFile(path + "/Contents/MacOS/Installer", "binary");
    WriteFile(path + "/Contents/Info.plist", "<plist version=\"1.0\"><dict/></plist>");
  }

  // The default 12.0.0 makes the search compare bundle contents; a version below 10.12 makes it
  // compare paths.
  EmbeddedPayload Payload(const std::string& bundlePath, OSVersion os = {12, 0, 0}) {
    return EmbeddedPayload({bundlePath, tool_.volumes(), os});
  }

  // The order of these members matters: the tool and the image path are built from temp_, and the
  // volume path from tool_.
  file_test::TempFolder temp_;
  testing_support::DiskImageToolFixture tool_{temp_.path()};
  const std::string image_ = temp_ / "Installer.dmg";
  const std::string volume_ = tool_.volumes() + "/Installer";
  testing_support::RecordingLogTarget target_{"PayloadTest"};
  tarvo::Logger logger_{"PayloadTest"};
};

TEST_F(EmbeddedPayloadTest, FindsItsImageThroughTheBundleContents) {
  // A randomised copy of the bundle still finds the volume that holds the same bundle.
  MakeApp(temp_ / "translocated/d8e1/Installer.app");
  std::string imagePath;
  std::string mountPoint;
  ASSERT_TRUE(
      Payload(temp_ / "translocated/d8e1/Installer.app").getSelfDmgPath("", imagePath, mountPoint));
  EXPECT_EQ(image_, imagePath);
  EXPECT_EQ(volume_, mountPoint);

  // A bundle that differs is not from the image.
  WriteFile(temp_ / "translocated/d8e1/Installer.app/Contents/MacOS/Installer", "other");
  EXPECT_FALSE(
      Payload(temp_ / "translocated/d8e1/Installer.app").getSelfDmgPath("", imagePath, mountPoint));
  // The path found by the first search is gone, because a failed search clears it.
  EXPECT_EQ("", imagePath);

  // The elevated child names the folder that holds the bundle.
  ASSERT_TRUE(
      Payload(temp_ / "elsewhere/Installer.app").getSelfDmgPath(volume_, imagePath, mountPoint));
  // Only the name Installer.app is taken from the bundle path here; it is appended to volume_, and
  // that bundle is the one compared.
  EXPECT_EQ(image_, imagePath);
}

TEST_F(EmbeddedPayloadTest, AnEntityNamesItsVolumeByMountPointOrDeviceEntry) {
  // A tool that lists the volume only as the device entry of its image's entity.
  const std::string tool = temp_ / "listing-tool";
  // The script prints the same list whatever its arguments. Its entity has no mount point, so the
  // match has to come from the device entry, and "removable" must be true for the image to be
  // accepted.
  WriteFile(tool, "#!/bin/sh\ncat <<'EOF'\n<plist version=\"1.0\"><dict><key>images</key><array>"
                  "<dict><key>image-path</key><string>" + image_ + "</string>"
                  "<key>removable</key><true/><key>system-entities</key><array><dict>"
                  "<key>dev-entry</key><string>" + volume_ + "</string>"
                  "</dict></array></dict></array></dict></plist>\nEOF\n");
  ASSERT_EQ(0, chmod(tool.c_str(), 0755));
  platform::PlatformSettings settings = platform::GetPlatformSettings();
  settings.toolPaths["hdiutil"] = tool;
  platform::SetPlatformSettingsForTesting(settings);
  std::string imagePath;
  std::string mountPoint;
  EXPECT_TRUE(Payload(volume_ + "/Installer.app").getSelfDmgPath("", imagePath, mountPoint));
  EXPECT_EQ(image_, imagePath);
  EXPECT_EQ(volume_, mountPoint);
  // The settings outlive this test, so the fixture's own tool is put back.
  settings.toolPaths["hdiutil"] = tool_.tool();
  platform::SetPlatformSettingsForTesting(settings);
}

TEST_F(EmbeddedPayloadTest, OlderSystemsMatchByPathBelowTheVolumes) {
  std::string imagePath;
  std::string mountPoint;
  ASSERT_TRUE(
      Payload(volume_ + "/Installer.app", {10, 11, 6}).getSelfDmgPath("", imagePath, mountPoint));
  EXPECT_EQ(image_, imagePath);
  MakeApp(temp_ / "copy/Installer.app");
  // The copy has the same contents as the bundle on the volume, yet it lies outside the volumes
  // folder, and on 10.11.6 only the path counts.
  EXPECT_FALSE(
      Payload(temp_ / "copy/Installer.app", {10, 11, 6}).getSelfDmgPath("", imagePath, mountPoint));
}

TEST_F(EmbeddedPayloadTest, DecodesThePayload) {
  std::string imagePath;
  std::string mountPoint;
  std::string data;
  ASSERT_TRUE(Payload(volume_ + "/Installer.app").getEmbeddedData("", imagePath, mountPoint, data));
  EXPECT_EQ(kJson, data);
  EXPECT_TRUE(target_.Contains("Mounted DMG path : " + image_));
  for (const auto& record : target_.Records()) EXPECT_EQ("ApplicationContext", record.component);

  // The image file is read again for its payload; one that is not Base64 counts as none.
  const std::string original = ReadFile(image_);
  // The volume stays attached while its image file is replaced, so the search still succeeds and
  // the result depends on the new text alone.
  WriteFile(image_, ImageBytes("ZIP", List("<key>ProductDetails</key><string>%%%</string>")));
  EXPECT_FALSE(
      Payload(volume_ + "/Installer.app").getEmbeddedData("", imagePath, mountPoint, data));
  WriteFile(image_, ImageBytes("ZIP", List("<key>ProductDetails</key><string></string>")));
  EXPECT_FALSE(
      Payload(volume_ + "/Installer.app").getEmbeddedData("", imagePath, mountPoint, data));
  // Text the lenient decoder would read as "ABC" by skipping or zeroing what is not Base64.
  for (const char* text : {"QUJD%", "QUJD&amp;"}) {
    WriteFile(image_, ImageBytes("ZIP", List(std::string("<key>ProductDetails</key><string>") +
                                             text + "</string>")));
    EXPECT_FALSE(
        Payload(volume_ + "/Installer.app").getEmbeddedData("", imagePath, mountPoint, data))
        << text;
  }
  WriteFile(image_, original);
}

TEST_F(EmbeddedPayloadTest, NoImageNoPayload) {
  std::string imagePath;
  std::string mountPoint;
  std::string payload;
  // No volume holds a bundle named Other.app, so the search fails even though an image is
  // attached.
  EXPECT_FALSE(
      Payload(temp_ / "source/Other.app").readEmbeddedPayload("", imagePath, mountPoint, payload));
  EXPECT_TRUE(target_.Contains("Unable to fetch mounted DMG path"));

  // Now the bundle name and contents would match, but no attached volume is left to compare with.
  ASSERT_EQ(0, tool_.Run({"detach", volume_}));
  MakeApp(temp_ / "copy/Installer.app");
  EXPECT_FALSE(Payload(temp_ / "copy/Installer.app")
                   .readEmbeddedPayload("", imagePath, mountPoint, payload));
}

TEST_F(EmbeddedPayloadTest, UnreadableImageFileIsLogged) {
  // Deleting the file leaves the volume attached, so the image is still found and just the reading
  // of it fails. The logged path shows that the failure came at that later step.
  ASSERT_EQ(0, unlink(image_.c_str()));
  std::string imagePath;
  std::string mountPoint;
  std::string payload;
  EXPECT_FALSE(
      Payload(volume_ + "/Installer.app").readEmbeddedPayload("", imagePath, mountPoint, payload));
  EXPECT_TRUE(target_.Contains("Unable to read DMG file from path: " + image_));
}

TEST(PayloadExtractionTest, WritesThePayloadOrSaysItIsMissing) {
  file_test::TempFolder temp;
  std::ostringstream out;
  WriteExtractedPayload(std::string(kJson), temp / "payload.json", out);
  EXPECT_EQ(kJson, ReadFile(temp / "payload.json"));
  EXPECT_EQ("", out.str());

  // A link at the output path is replaced, never followed.
  WriteFile(temp / "victim", "keep");
  ASSERT_EQ(0, symlink((temp / "victim").c_str(), (temp / "linked.json").c_str()));
  WriteExtractedPayload(std::string(kJson), temp / "linked.json", out);
  EXPECT_EQ("keep", ReadFile(temp / "victim"));
  EXPECT_EQ(kJson, ReadFile(temp / "linked.json"));
  EXPECT_FALSE(file_test::IsLink(temp / "linked.json"));

  WriteExtractedPayload(std::nullopt, temp / "none.json", out);
  // One stream serves all three calls, so an exact match also shows that the write through the
  // link printed nothing.
  EXPECT_EQ("Embedded data not found.", out.str());
  EXPECT_FALSE(std::filesystem::exists(temp / "none.json"));
}

}  // namespace
