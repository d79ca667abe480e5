/*
 * Lists a bundle folder as a sorted map of entries, turns that map into text and back, and finds
 * what differs between two maps. BuildManifest walks the tree and seals the regular files by
 * digest and mode. FormatManifest and ParseManifest are inverses, tied together by Encode and
 * Decode. In memory a path is held raw, while a link's target is held already encoded, so built
 * and parsed entries can be compared directly. LinksLeavingBundle goes back to the disk, since the
 * text of a target does not tell where it ends.
 */
#include "tools/codesign/bundle_manifest.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>

#include "foundation/text/text_checks.h"
#include "platform/files/scoped_fd.h"
#include "tools/codesign/signed_file.h"

namespace codesign {
namespace {

namespace fs = std::filesystem;

// ParseManifest wants this line exactly, so changing it makes it refuse manifests written before.
constexpr char kHeader[] = "zov-code-resources 2";
// Mode bits a file's seal covers: who may run it and with whose rights.
constexpr mode_t kSealedModeBits = S_ISUID | S_ISGID | S_ISVTX | S_IXUSR | S_IXGRP | S_IXOTH;
// A SHA-256 digest has 32 bytes, written as two digits each.
constexpr size_t kDigestDigits = 64;
// More links than this on one path is a loop, as the kernel would judge it.
constexpr int kMaxLinkDepth = 40;
// Lower case only: ValidEntry checks digests against this same set, so upper-case digits are
// refused there.
constexpr char kHexDigits[] = "0123456789abcdef";

// The argument must be unsigned: as a negative char, a byte from 0x80 up would count as below 0x20
// and UTF-8 names would be escaped.
bool NeedsEscape(unsigned char c) { return c <= 0x20 || c == 0x7f || c == '%'; }

std::string Encode(const std::string& text) {
  std::string encoded;
  for (const unsigned char c : text) {
    if (NeedsEscape(c)) {
      encoded += '%';
      encoded += kHexDigits[c >> 4];
      encoded += kHexDigits[c & 0x0f];
    } else {
      encoded += static_cast<char>(c);
    }
  }
  return encoded;
}

bool Decode(const std::string& encoded, std::string& text) {
  text.clear();
  for (size_t i = 0; i < encoded.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(encoded[i]);
    if (c != '%') {
      if (NeedsEscape(c)) return false;
      text += static_cast<char>(c);
      continue;
    }
    // Both digits must be there: for "a%2", i is 1 and i + 2 equals the size 3, so it is refused
    // before reading past the end.
    if (i + 2 >= encoded.size()) return false;
    const int high = text_checks::HexDigitValue(encoded[i + 1]);
    const int low = text_checks::HexDigitValue(encoded[i + 2]);
    if (high < 0 || low < 0) return false;
    text += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

std::string ToHex(const Sha256Digest& digest) {
  std::string hex;
  for (const unsigned char byte : digest) {
    hex += kHexDigits[byte >> 4];
    hex += kHexDigits[byte & 0x0f];
  }
  return hex;
}

// "<SHA-256 in hex>,<sealed mode bits in four octal digits>".
bool SealFile(const fs::path& path, std::string& value) {
  // O_NOFOLLOW fails if the file became a link since the walk looked at it, and O_NONBLOCK keeps
  // the open from waiting on a pipe put in its place. Type, size and mode then come from the open
  // descriptor, so they belong to the file that is hashed.
  ScopedFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat status {};
  Sha256Digest digest{};
  if (!fd.IsValid() || fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      !DigestFileContent(fd.Get(), static_cast<uint64_t>(status.st_size), digest)) {
    return false;
  }
  char mode[8];
  // The mask leaves at most 07111, so comma, four digits and the closing null take 6 of the 8
  // bytes.
  snprintf(mode, sizeof mode, ",%04o", static_cast<unsigned>(status.st_mode & kSealedModeBits));
  value = ToHex(digest) + mode;
  return true;
}

std::string Join(const std::vector<std::string>& parts) {
  std::string path;
  for (const std::string& part : parts) path += (path.empty() ? "" : "/") + part;
  return path;
}

// Where the link at `link` (parts relative to `root`) ends once every link on the way is
// followed; nothing when the way leaves `root`, is absolute or loops.
std::optional<std::vector<std::string>> ResolveLink(const fs::path& root,
                                                    std::vector<std::string> link, int depth) {
  // An empty result is a success: it stands for the bundle folder itself. `link` must have at
  // least one part, as its last one is dropped below.
  std::error_code failure;
  const fs::path target = fs::read_symlink(root / Join(link), failure);
  if (failure || depth > kMaxLinkDepth || target.is_absolute()) return std::nullopt;
  // A relative target starts from the folder that holds the link, so the link's own name goes.
  link.pop_back();
  for (const fs::path& part : target) {
    const std::string name = part.string();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (link.empty()) return std::nullopt;
      link.pop_back();
      continue;
    }
    link.push_back(name);
    // Each part is followed before the next is read, because ".." applies to where a link leads,
    // not to its name. A part that does not exist is no link, so a dangling target inside the
    // bundle passes.
    if (fs::is_symlink(fs::symlink_status(root / Join(link), failure))) {
      auto resolved = ResolveLink(root, link, depth + 1);
      if (!resolved) return std::nullopt;
      link = std::move(*resolved);
    }
  }
  return link;
}

// Signing writes these two, so sealing them would break the seal at once. Other entries in the
// signature folder are still listed.
bool IsManifestItself(const std::string& relative) {
  return relative == kSignatureFolder || relative == kManifestPath;
}

bool IsSafeRelativePath(const std::string& path) {
  // getline gives no empty part after a final slash, so "a/" has to be caught here; "a//b" is
  // caught in the loop.
  if (path.empty() || path.front() == '/' || path.back() == '/') return false;
  std::istringstream parts(path);
  std::string part;
  while (std::getline(parts, part, '/')) {
    if (part.empty() || part == "." || part == "..") return false;
  }
  return true;
}

bool ValidEntry(const ManifestEntry& entry) {
  if (entry.kind == "file") {
    const std::string& value = entry.value;
    // 64 digits, a comma and 4 octal digits make 69 characters. The first non-hex character must
    // be the comma at index 64.
    return value.size() == kDigestDigits + 5 &&
           value.find_first_not_of(kHexDigits) == kDigestDigits && value[kDigestDigits] == ',' &&
           value.find_first_not_of("01234567", kDigestDigits + 1) == std::string::npos;
  }
  if (entry.kind == "link") return !entry.value.empty();
  return (entry.kind == "dir" || entry.kind == "other") && entry.value == "-";
}

}  // namespace

bool BuildManifest(const std::string& bundlePath, Manifest& manifest, std::string& error) {
  manifest.clear();
  const fs::path root(bundlePath);
  std::error_code failure;
  // With no options set, links to folders are not entered and an unreadable folder is an error,
  // not skipped.
  fs::recursive_directory_iterator walk(root, fs::directory_options::none, failure);
  for (; !failure && walk != fs::recursive_directory_iterator(); walk.increment(failure)) {
    const fs::path& path = walk->path();
    const std::string relative = path.lexically_relative(root).generic_string();
    if (IsManifestItself(relative)) continue;
    ManifestEntry entry{"other", "-"};
    const fs::file_status status = walk->symlink_status(failure);
    if (failure) break;
    if (fs::is_symlink(status)) {
      // Encoded here because FormatManifest writes values as they are.
      entry = {"link", Encode(fs::read_symlink(path, failure).string())};
    } else if (fs::is_directory(status)) {
      entry = {"dir", "-"};
    } else if (fs::is_regular_file(status)) {
      entry.kind = "file";
      if (!SealFile(path, entry.value)) {
        error = path.string() + ": cannot be read";
        return false;
      }
    }
    // Catches a failed read_symlink before the next increment can clear the error.
    if (failure) break;
    manifest[relative] = entry;
  }
  if (failure) {
    error = bundlePath + ": " + failure.message();
    return false;
  }
  return true;
}

std::string FormatManifest(const Manifest& manifest) {
  std::string text = std::string(kHeader) + "\n";
  for (const auto& [path, entry] : manifest) {
    text += entry.kind + " " + entry.value + " " + Encode(path) + "\n";
  }
  return text;
}

bool ParseManifest(const std::string& text, Manifest& manifest) {
  manifest.clear();
  // getline would accept a last line without its line break, so text cut off there is refused
  // first.
  if (text.empty() || text.back() != '\n') return false;
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != kHeader) return false;
  while (std::getline(lines, line)) {
    const size_t first = line.find(' ');
    // Exactly two spaces may occur, since Encode leaves none inside a field.
    const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos || line.find(' ', second + 1) != std::string::npos) {
      return false;
    }
    ManifestEntry entry{line.substr(0, first), line.substr(first + 1, second - first - 1)};
    std::string path;
    std::string target;
    // `target` is decoded just to check its escapes; the entry keeps the encoded form.
    if (!ValidEntry(entry) || !Decode(line.substr(second + 1), path) || !IsSafeRelativePath(path) ||
        IsManifestItself(path) || (entry.kind == "link" && !Decode(entry.value, target))) {
      return false;
    }
    // A path listed twice is refused, so no line can stand in for another.
    if (!manifest.emplace(path, entry).second) return false;
  }
  return true;
}

std::vector<std::string> LinksLeavingBundle(const std::string& bundlePath,
                                           const Manifest& manifest) {
  std::vector<std::string> leaving;
  for (const auto& [path, entry] : manifest) {
    if (entry.kind != "link") continue;
    std::vector<std::string> parts;
    for (const fs::path& part : fs::path(path)) parts.push_back(part.string());
    if (!ResolveLink(fs::path(bundlePath), parts, 0)) leaving.push_back(path);
  }
  return leaving;
}

std::vector<std::string> CompareManifests(const Manifest& sealed, const Manifest& current,
                                          const std::string& bundlePath) {
  std::set<std::string> paths;
  for (const auto& [path, entry] : sealed) paths.insert(path);
  for (const auto& [path, entry] : current) paths.insert(path);
  std::vector<std::string> differences;
  for (const std::string& path : paths) {
    const auto before = sealed.find(path);
    const auto now = current.find(path);
    // Encoded so that a line break in a name cannot pass for another report line.
    const std::string shown = bundlePath + "/" + Encode(path);
    if (before == sealed.end()) {
      differences.push_back("file added: " + shown);
    } else if (now == current.end()) {
      differences.push_back("file missing: " + shown);
    } else if (!(before->second == now->second)) {
      differences.push_back("file modified: " + shown);
    }
  }
  return differences;
}

}  // namespace codesign
