/*
 * Checks how assets and actions are read from XML, how actions run and resume, and how folders and
 * disk images are copied. Most tests build small XML texts with the helpers below and pass them to
 * the real factories, then compare the result and the captured log lines. Unzipping is replaced by
 * a scripted function, so no archive is needed, while the folder and disk image tests work on real
 * files in a temporary folder.
 */
#include "download/pdm/asset.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "download/pdm/pdm_test_support.h"
#include "tests/support/disk_image_fixture.h"
#include "tests/support/file_test_folder.h"

namespace zelvo::PackageDownloadManager {
namespace {

std::string AssetXml(const std::string& type, const std::string& body) {
  return "<asset><asset_type>" + type + "</asset_type>" + body + "</asset>";
}

// Relative locations that satisfy both URL checks, so a case using them can fail only on a later
// field.
const char kLocations[] =
    "<asset_rel_path>/a.zip</asset_rel_path><validation_data_rel_url>/a.xml"
    "</validation_data_rel_url>";

// The name is a parameter so that a case can ask for an action the factory does not know.
std::string Action(int number, const std::string& name = "extract") {
  return "<action><sequence_no>" + std::to_string(number) + "</sequence_no><name>" + name +
         "</name></action>";
}

// Each row is one asset text with either the expected fields or, when assetUrl is empty, the
// expected rejection. In rejected rows the other fields are not compared, apart from the warning.
TEST(AssetTest, AssetXmlIsReadByItsRules) {
  pdm_test::CapturedLog log;
  AssetFactory factory;
  struct Case {
    std::string xml;
    std::string assetUrl;  // empty: no asset
    std::string validationUrl;
    uint64_t size;
    int32_t sequence;
    std::string warning;
  };
  // Holds both forms with different hosts and file names, so the result shows which one was taken:
  // the relative one.
  const std::string both =
      "<asset_rel_path>/rel.zip</asset_rel_path><asset_path>http://other.test/abs.zip</asset_path>"
      "<validation_data_rel_url>/rel.xml</validation_data_rel_url>"
      "<validation_data>http://other.test/abs.xml</validation_data>";
  const std::string absolute =
      "<asset_path>http://other.test/abs.zip</asset_path>"
      "<validation_data>http://other.test/abs.xml</validation_data>";
  // The accepted rows also cover number reading: "2x" yields 2 because only the leading digits
  // count, and 5000000000 needs more than 32 bits. Twenty nines exceed the largest uint64_t,
  // 18446744073709551615, so that size is refused. Type and action names are case-sensitive, hence
  // "zip" and "Extract" fail. The last row has no asset_type, for which the factory returns null
  // without logging, so it expects no warning.
  const std::vector<Case> cases = {
      {AssetXml("ZIP", both + "<sequence_no>4</sequence_no><asset_size>10</asset_size>"),
       "http://cdn.test/base/rel.zip", "http://cdn.test/base/rel.xml", 10, 4, ""},
      {AssetXml("DMG", absolute + "<sequence_no>2x</sequence_no><asset_size>5000000000</asset_size>"),
       "http://other.test/abs.zip", "http://other.test/abs.xml", 5000000000ull, 2, ""},
      {AssetXml("BINARY", std::string(kLocations) + "<sequence_no>0</sequence_no><asset_size>1</asset_size>"),
       "", "", 0, 0, "Sequence number (0) is invalid"},
      {AssetXml("BINARY", std::string(kLocations) + "<sequence_no>abc</sequence_no><asset_size>1</asset_size>"),
       "", "", 0, 0, "Sequence number (abc) is invalid"},
      {AssetXml("BINARY", std::string(kLocations) + "<asset_size>1</asset_size>"), "", "", 0, 0,
       "Sequence number is not found or is invalid"},
      {AssetXml("BINARY", std::string(kLocations) + "<sequence_no>1</sequence_no>"), "", "", 0, 0,
       "Asset size not specified for asset"},
      {AssetXml("BINARY", std::string(kLocations) +
                              "<sequence_no>1</sequence_no><asset_size>99999999999999999999</asset_size>"),
       "", "", 0, 0, "Specified asset size (99999999999999999999) is invalid"},
      {AssetXml("BINARY", "<asset_rel_path>/a</asset_rel_path><sequence_no>1</sequence_no>"), "", "",
       0, 0, "Neither relative nor absolute Validation data not found for asset."},
      {AssetXml("zip", std::string(kLocations) + "<sequence_no>1</sequence_no><asset_size>1</asset_size>"),
       "", "", 0, 0, "The type zip does not correspond to any asset type"},
      {AssetXml("ZIP", std::string(kLocations) + "<sequence_no>1</sequence_no><asset_size>1</asset_size>"
                                                 "<actions>" + Action(1, "Extract") + "</actions>"),
       "", "", 0, 0, "Actions specified for asset are invalid"},
      {"<asset><sequence_no>1</sequence_no></asset>", "", "", 0, 0, ""},
  };
  for (const Case& test : cases) {
    std::unique_ptr<AssetBase> asset = factory.createAsset(test.xml, "http://cdn.test/base");
    if (test.assetUrl.empty()) {
      EXPECT_FALSE(asset) << test.xml;
    } else {
      ASSERT_TRUE(asset) << test.xml;
      EXPECT_EQ(asset->getAssetUrl(), test.assetUrl);
      EXPECT_EQ(asset->getValidationDataUrl(), test.validationUrl);
      EXPECT_EQ(asset->getAssetSize(), test.size);
      EXPECT_EQ(asset->getSequenceNumber(), test.sequence);
    }
    if (!test.warning.empty()) {
      EXPECT_TRUE(log.Contains(test.warning)) << test.warning;
    }
  }
  // The rejected action leaves two messages: this one from the action factory, and the asset's
  // own, checked in its row above.
  EXPECT_TRUE(log.Contains("The action name Extract does not correspond to any action type"));
}

// Covers the rule on its own first, then through the factory. A URL that is already https, has
// another scheme, or names the package host only in its path must come back unchanged.
TEST(AssetTest, PlainPackageHostUrlsMoveToTls) {
  const PackageHosts hosts;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://packages.zelvo.invalid/p/a.zip", "https://securepackages.zelvo.invalid/p/a.zip"},
      {"https://packages.zelvo.invalid/p/a.zip", "https://packages.zelvo.invalid/p/a.zip"},
      {"http://stagingfiles.zelvo.invalid/p/a.zip",
       "https://stagingfiles.zelvo.invalid/p/a.zip"},
      // Only the scheme and the host change: the rest of the URL belongs to the resource.
      {"http://packages.zelvo.invalid/http/httpdocs/a.zip?from=http://x",
       "https://securepackages.zelvo.invalid/http/httpdocs/a.zip?from=http://x"},
      {"http://other.test/packages.zelvo.invalid/a.zip",
       "http://other.test/packages.zelvo.invalid/a.zip"},
      {"ftp://packages.zelvo.invalid/a.zip", "ftp://packages.zelvo.invalid/a.zip"},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(applySecureHostRule(url, hosts), expected);

  // Through the factory, only the asset path moves to TLS; the absolute validation URL on the same
  // host keeps its plain scheme. The base URL can be empty because both locations are absolute.
  AssetFactory factory;
  auto asset = factory.createAsset(
      AssetXml("BINARY", "<asset_path>http://packages.zelvo.invalid/a</asset_path>"
                         "<validation_data>http://packages.zelvo.invalid/a.xml</validation_data>"
                         "<sequence_no>1</sequence_no><asset_size>1</asset_size>"),
      "");
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset->getAssetUrl(), "https://securepackages.zelvo.invalid/a");
  EXPECT_EQ(asset->getValidationDataUrl(), "http://packages.zelvo.invalid/a.xml");
}

// Counts extractions and answers with a script.
struct ScriptedExtractor {
  std::vector<bool> answers;
  std::vector<std::string> archives;
  bool operator()(const std::string& archive, const std::string&) {
    archives.push_back(archive);
    // The call is recorded first, so its count minus one is the index of its answer. Once the
    // script is used up, the last answer repeats: with five answers, calls 6 and 7 get the fifth.
    // The script must hold at least one answer.
    const size_t at = std::min(archives.size(), answers.size()) - 1;
    return answers[at];
  }
};

TEST(AssetTest, ActionsRunInSequenceOrderAndResumeWhereTheyStopped) {
  pdm_test::CapturedLog log;
  AssetFactory factory;
  // The numbers are out of order and 2 appears twice, so four action elements leave three entries
  // in the map.
  const std::string actions = "<actions>" + Action(3) + Action(1) + Action(2) +
                              "<action><sequence_no>2</sequence_no><name>extract</name>"
                              "<action_data><data><key>k</key><value>first</value></data>"
                              "<data><key>k</key><value>second</value></data></action_data>"
                              "</action></actions>";
  std::unique_ptr<AssetBase> asset = factory.createAsset(
      AssetXml("ZIP", std::string(kLocations) + "<sequence_no>1</sequence_no><asset_size>1</asset_size>" +
                          actions),
      "");
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset->actionCount(), 3u);
  auto* zip = dynamic_cast<ZIPAsset*>(asset.get());
  ASSERT_NE(zip, nullptr);
  asset->setLocalPaths("/downloads/a.zip", "/destination");
  // Shared because std::function stores its own copy of the lambda; through the pointer, the copy
  // and the test see the same list of calls.
  auto extractor = std::make_shared<ScriptedExtractor>();
  // Action 1 extracts; action 2 fails three times; a second run starts again from action 1.
  extractor->answers = {true, false, false, false, true};
  zip->setExtractor([extractor](const std::string& archive, const std::string& folder) {
    return (*extractor)(archive, folder);
  });
  // Starting values that the run cannot produce, so the checks below prove that both outputs were
  // written.
  int32_t kind = -1;
  uint64_t extended = 99;
  EXPECT_EQ(asset->runActions(kind, extended), ACTION_FAILED);
  EXPECT_EQ(kind, kActionKindExtract);
  EXPECT_EQ(extended, 0u);
  // One call for action 1 and three failed attempts for action 2; action 3 is not reached.
  EXPECT_EQ(extractor->archives.size(), 4u);
  EXPECT_TRUE(log.Contains("Error in unZip even after 3 attempts. Source Package to unzip was: "
                           "/downloads/a.zip"));
  EXPECT_TRUE(log.Contains("Error in creating the process for extraction."));

  // The failure reset the position, so all three actions run again and succeed at the first
  // attempt: 4 + 3 = 7 calls.
  EXPECT_EQ(asset->runActions(kind, extended), ACTION_DONE);
  EXPECT_EQ(extractor->archives.size(), 7u);
  // The position is now at the end of the list, so this run reports success without another
  // extraction.
  EXPECT_EQ(asset->runActions(kind, extended), ACTION_DONE);
  EXPECT_EQ(extractor->archives.size(), 7u);
}

// Covers the action factory directly: a zero, missing or nameless action gives null, and a
// complete one gives its number, kind and data.
TEST(AssetTest, ActionXmlAndExtractOnAPlainAsset) {
  pdm_test::CapturedLog log;
  ActionFactory factory;
  EXPECT_FALSE(factory.createAction("<action><name>extract</name><sequence_no>0</sequence_no></action>"));
  EXPECT_TRUE(log.Contains("Invalid sequence number specified for action"));
  EXPECT_FALSE(factory.createAction("<action><name>extract</name></action>"));
  EXPECT_TRUE(log.Contains("Sequence number could not be determined for action"));
  // Without a name the factory returns null before it looks at the sequence number.
  EXPECT_FALSE(factory.createAction("<action><sequence_no>1</sequence_no></action>"));
  std::unique_ptr<ActionBase> action = factory.createAction(
      "<action><sequence_no>5</sequence_no><name>extract</name><type>x</type><action_data>"
      "<data><key>k</key><value>first</value></data><data><key>k</key><value>second</value></data>"
      "<data><key>empty</key></data></action_data></action>");
  ASSERT_TRUE(action);
  EXPECT_EQ(action->getSequenceNumber(), 5);
  EXPECT_EQ(action->kind(), kActionKindExtract);
  // The first value of the repeated key is kept, and the key without a value maps to an empty
  // string.
  EXPECT_EQ(action->actionData(),
            (std::map<std::string, std::string>{{"empty", ""}, {"k", "first"}}));

  AssetFactory assets;
  std::unique_ptr<AssetBase> binary = assets.createAsset(
      AssetXml("BINARY", std::string(kLocations) + "<sequence_no>1</sequence_no><asset_size>1</asset_size>"),
      "");
  ASSERT_TRUE(binary);
  // A BINARY asset has no extract(), and a null asset fails the same cast, so both report failure
  // instead of crashing.
  EXPECT_EQ(action->run(binary.get()), ACTION_FAILED);
  EXPECT_EQ(action->run(nullptr), ACTION_FAILED);
  // With no actions the loop body is not entered, so the call succeeds and both outputs keep the
  // values set here.
  int32_t kind = -1;
  uint64_t extended = 7;
  EXPECT_EQ(binary->runActions(kind, extended), ACTION_DONE);
  EXPECT_EQ(kind, -1);
  EXPECT_EQ(extended, 7u);
}

// The order of the calls matters: the keeping copy comes first and must leave old.txt for the
// replacing copy to remove.
TEST(AssetTest, FolderCopyReplacesOrKeepsTheDestination) {
  file_test::TempFolder folder;
  file_test::MakeFolder(folder / "source");
  file_test::WriteFile(folder / "source/new.txt", "new");
  file_test::MakeFolder(folder / "dest");
  file_test::WriteFile(folder / "dest/old.txt", "old");
  file_test::WriteFile(folder / "file.txt", "a file");
  int pauses = 0;
  const RetryPause pause = [&](std::chrono::milliseconds) { ++pauses; };

  EXPECT_FALSE(copyFolderWithRetries(folder / "source", folder / "dest", true, pause));
  EXPECT_TRUE(std::filesystem::exists(folder / "dest/old.txt"));
  EXPECT_FALSE(std::filesystem::exists(folder / "dest/new.txt"));
  // The old folder is deleted before the copy, so its files are replaced rather than merged with
  // the new ones.
  EXPECT_TRUE(copyFolderWithRetries(folder / "source", folder / "dest", false, pause));
  EXPECT_FALSE(std::filesystem::exists(folder / "dest/old.txt"));
  EXPECT_EQ(file_test::ReadFile(folder / "dest/new.txt"), "new");
  // A source that is a plain file or does not exist is refused before the first attempt.
  EXPECT_FALSE(copyFolderWithRetries(folder / "file.txt", folder / "other", false, pause));
  EXPECT_FALSE(copyFolderWithRetries(folder / "missing", folder / "other", false, pause));
  // A pause follows only a failed copy. Here each call either succeeds at once or returns before
  // copying, so none is counted.
  EXPECT_EQ(pauses, 0);
}

// Needs a working disk image tool, since it creates, mounts and detaches two images.
TEST(AssetTest, DiskImagesMountAtFreshFoldersAndAreDetachedWithTheirAsset) {
  file_test::TempFolder folder;
  testing_support::DiskImageToolFixture tool(folder.path());
  AssetFactory factory;
  // Declared after the folder and the tool, so it is destroyed before them: even if an assertion
  // ends the test early, the images are detached while both still exist.
  std::vector<std::unique_ptr<AssetBase>> assets;
  for (const std::string name : {"one", "two"}) {
    file_test::MakeFolder(folder / ("content-" + name));
    file_test::WriteFile(folder / ("content-" + name + "/" + name + ".txt"), name);
    const std::string image = folder / (name + ".dmg");
    ASSERT_TRUE(tool.CreateImage(folder / ("content-" + name), image));
    std::unique_ptr<AssetBase> asset = factory.createAsset(
        AssetXml("DMG", std::string(kLocations) + "<sequence_no>1</sequence_no><asset_size>1</asset_size>"),
        "");
    ASSERT_TRUE(asset);
    asset->setLocalPaths(image, folder / ("dest-" + name));
    // The cast relies on the "DMG" type in the XML above. extract() is called directly, as this
    // asset has no actions to run.
    ASSERT_EQ(static_cast<DMGAsset*>(asset.get())->extract(), 0);
    EXPECT_EQ(file_test::ReadFile(folder / ("dest-" + name + "/" + name + ".txt")), name);
    // Keeping the first asset alive holds its image mounted while the second is attached, which
    // the comparison of mount points below depends on.
    assets.push_back(std::move(asset));
  }
  const auto* first = static_cast<DMGAsset*>(assets[0].get());
  const auto* second = static_cast<DMGAsset*>(assets[1].get());
  EXPECT_TRUE(first->mounted());
  EXPECT_EQ(first->mountPoint().rfind("/tmp/", 0), 0u);
  EXPECT_NE(first->mountPoint(), second->mountPoint());
  // A copy, because the string inside the asset is gone once the list is cleared.
  const std::string mountPoint = first->mountPoint();
  // The content must be visible before the clear, or the check after it would prove nothing.
  EXPECT_TRUE(std::filesystem::exists(mountPoint + "/one.txt"));
  // Destroys both assets, and their destructors detach the images.
  assets.clear();
  EXPECT_FALSE(std::filesystem::exists(mountPoint + "/one.txt"));
}

}  // namespace
}  // namespace zelvo::PackageDownloadManager
