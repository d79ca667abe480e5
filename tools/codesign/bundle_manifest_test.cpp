/*
 * Checks the manifest functions in two ways: on text and maps built by hand, for the format and
 * its refusals, and on small bundles made under /tmp, for the tree walk and the links. The folder
 * tests set up files, modes and links first, then compare BuildManifest's or LinksLeavingBundle's
 * result with a full expected value, so an extra entry fails as much as a missing one.
 */
#include "tools/codesign/bundle_manifest.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace codesign {
namespace {

namespace fs = std::filesystem;

// The format takes any four octal digits, so 0755 parses although BuildManifest would seal such a
// file as 0111.
const std::string kHash = std::string(64, 'a') + ",0755";

TEST(BundleManifestTest, NamesThatLookLikeSyntaxRoundTrip) {
  // The link's value is already encoded and must come back unchanged, while the path
  // "Contents/100%" is written as "Contents/100%25" and decoded again.
  const Manifest manifest = {
      {"Contents/a b", {"file", kHash}},
      {"Contents/line\nfile " + kHash + " b", {"file", kHash}},
      {"Contents/100%", {"link", "../target%20with%25"}},
      {"Contents", {"dir", "-"}},
  };
  const std::string text = FormatManifest(manifest);
  // One header line and one line per entry, whatever the names hold.
  EXPECT_EQ(5, std::count(text.begin(), text.end(), '\n'));
  Manifest parsed;
  ASSERT_TRUE(ParseManifest(text, parsed));
  EXPECT_EQ(manifest, parsed);
}

TEST(BundleManifestTest, MalformedManifestsAreRefused) {
  // The current header, so that the texts built on it are refused for their entry lines and not
  // for the header.
  const std::string header = "zov-code-resources 2\n";
  const std::vector<std::string> texts = {
      "",
      "zov-code-resources 1\nfile " + kHash + " a\n",
      header + "file " + kHash + " a",              // no final line break
      header + "file " + kHash + " a b\n",          // a raw space in the path
      header + "file " + kHash.substr(1) + " a\n",  // short hash
      header + "file " + std::string(64, 'G') + ",0755 a\n",
      header + "file " + std::string(64, 'a') + " a\n",  // no mode
      header + "file " + std::string(64, 'a') + ",0855 a\n",
      header + "exec " + kHash + " a\n",
      header + "dir x a\n",
      header + "file " + kHash + " ../a\n",
      header + "file " + kHash + " /etc/a\n",
      header + "file " + kHash + " a//b\n",
      header + "file " + kHash + " a%2\n",
      header + "file " + kHash + " Contents/_CodeSignature/CodeResources\n",
      header + "file " + kHash + " a\nfile " + kHash + " a\n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    Manifest parsed;
    EXPECT_FALSE(ParseManifest(text, parsed));
  }
}

TEST(BundleManifestTest, BuildsFromTheTreeWithoutTheManifestItself) {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array.
  char pattern[] = "/tmp/zov-manifest-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(pattern));
  const std::string bundle = pattern;
  fs::create_directories(bundle + "/Contents/_CodeSignature");
  // Each temporary stream closes at the end of its statement, so the files are complete before the
  // walk.
  std::ofstream(bundle + "/Contents/_CodeSignature/CodeResources") << "sealed";
  std::ofstream(bundle + "/Contents/empty");
  std::ofstream(bundle + "/Contents/tool");
  // Of 04751, the sealed bits 07111 keep 4111; the read and write bits drop out.
  chmod((bundle + "/Contents/tool").c_str(), 04751);
  fs::create_symlink("empty", bundle + "/Contents/link");

  Manifest manifest;
  std::string error;
  ASSERT_TRUE(BuildManifest(bundle, manifest, error)) << error;
  const Manifest expected = {
      {"Contents", {"dir", "-"}},
      // SHA-256 of no bytes.
      {"Contents/empty",
       {"file", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855,0000"}},
      {"Contents/link", {"link", "empty"}},
      // Only the execute and set-id bits are sealed.
      {"Contents/tool",
       {"file", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855,4111"}},
  };
  EXPECT_EQ(expected, manifest);
  fs::remove_all(bundle);
}

TEST(BundleManifestTest, LinksAreFollowedToFindThoseThatLeave) {
  char pattern[] = "/tmp/zov-manifest-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(pattern));
  const std::string bundle = pattern;
  fs::create_directories(bundle + "/Contents/MacOS/sub");
  // "deep" stays inside: "in" leads to Contents/MacOS/sub, two steps up give Contents, then MacOS.
  // "root" ends on the bundle folder itself, which still counts as inside, but "up" goes one step
  // above it.
  const std::vector<std::pair<std::string, std::string>> links = {
      {"Contents/in", "MacOS/sub"},
      {"Contents/root", ".."},
      {"Contents/up", "../.."},
      {"Contents/absolute", "/etc"},
      {"Contents/through", "root/.."},  // lexically inside, but "root" is the bundle folder
      {"Contents/deep", "in/../../MacOS"},
      {"Contents/loop", "loop"},
      {"Contents/dangling", "MacOS/none"},
  };
  for (const auto& [path, target] : links) fs::create_symlink(target, bundle + "/" + path);
  Manifest manifest;
  std::string error;
  ASSERT_TRUE(BuildManifest(bundle, manifest, error)) << error;
  // In path order, as the manifest is a sorted map, not in the order the links were made.
  EXPECT_EQ((std::vector<std::string>{"Contents/absolute", "Contents/loop", "Contents/through",
                                      "Contents/up"}),
            LinksLeavingBundle(bundle, manifest));
  fs::remove_all(bundle);
}

}  // namespace
}  // namespace codesign
