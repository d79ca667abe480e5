#ifndef TOOLS_CODESIGN_BUNDLE_MANIFEST_H_
#define TOOLS_CODESIGN_BUNDLE_MANIFEST_H_

#include <map>
#include <string>
#include <vector>

// The sealed manifest of a bundle: every entry below the bundle folder except the manifest
// itself, by relative path, with its kind and, for a file its SHA-256 and its execute and set-id
// bits, for a link its target.
// Verification compares the sealed manifest with the one the bundle gives now, so a changed,
// missing or added entry breaks the seal.
namespace codesign {

inline constexpr char kSignatureFolder[] = "Contents/_CodeSignature";
inline constexpr char kManifestPath[] = "Contents/_CodeSignature/CodeResources";

struct ManifestEntry {
  std::string kind;   // "file", "link", "dir" or "other"
  std::string value;  // SHA-256 in hex and ",mode" in octal, the link's target, or "-"
  bool operator==(const ManifestEntry&) const = default;
};

using Manifest = std::map<std::string, ManifestEntry>;

// The manifest of the bundle at `bundlePath` as it is now. False with `error` when the tree
// cannot be read.
bool BuildManifest(const std::string& bundlePath, Manifest& manifest, std::string& error);

// One header line, then one line per entry: kind, value, path; values and paths are
// percent-encoded so that no name can split or join lines or fields.
std::string FormatManifest(const Manifest& manifest);

// Reads what FormatManifest wrote; false for anything else.
bool ParseManifest(const std::string& text, Manifest& manifest);

// The links of `manifest` that, followed on disk below `bundlePath`, lead outside the bundle
// (or are absolute, or loop). A seal never covers such a link: the bundle could not vouch for
// what it reaches.
std::vector<std::string> LinksLeavingBundle(const std::string& bundlePath,
                                           const Manifest& manifest);

// "file added: ", "file modified: " or "file missing: " with the full path, per entry that
// differs, in path order.
std::vector<std::string> CompareManifests(const Manifest& sealed, const Manifest& current,
                                          const std::string& bundlePath);

}  // namespace codesign

#endif  // TOOLS_CODESIGN_BUNDLE_MANIFEST_H_
