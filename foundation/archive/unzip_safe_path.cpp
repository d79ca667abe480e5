/*
 * Checks names and link targets by their components, so that neither leads out of a root folder.
 * Entry names are judged by text alone, while link targets are also followed through the links
 * already on disk, relative to the root's descriptor.
 */
#include "foundation/archive/unzip_safe_path.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>

#include "foundation/files/folder_walk.h"

namespace {

// Linux applies the same limit, and it also ends a walk through links that point at each other.
constexpr int kMaxLinksFollowed = 40;

bool ReadLinkAt(int folderFd, const std::string& path, std::string& target) {
  char buffer[PATH_MAX];
  ssize_t length = ::readlinkat(folderFd, path.c_str(), buffer, sizeof(buffer));
  // readlinkat cuts a long target without an error, so a full buffer is treated as a failure.
  if (length < 0 || static_cast<size_t>(length) >= sizeof(buffer)) return false;
  target.assign(buffer, static_cast<size_t>(length));
  return true;
}

}  // namespace

bool UnzipSafePath::SplitEntryName(const std::string& name, std::vector<std::string>& components) {
  components.clear();
  if (!name.empty() && name.front() == '/') return false;
  for (std::string& part : folder_walk::PathComponents(name)) {
    // Parts found earlier stay in the output: "a/../b" returns false with "a" left in it.
    if (part == "..") return false;
    components.push_back(std::move(part));
  }
  return true;
}

// Walks with a stack of resolved parts and a queue of pending ones. From folder "a", the target
// "../b/c" empties the stack and pushes "b"; if "b" links to "d", the result is "d/c".
bool UnzipSafePath::LinkTargetStaysInside(int rootFd, const std::vector<std::string>& linkFolder,
                                          const std::string& target) {
  if (target.empty() || target.front() == '/') return false;
  std::vector<std::string> at = linkFolder;
  std::deque<std::string> pending = folder_walk::PathComponents(target);
  int linksFollowed = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    if (part == "..") {
      if (at.empty()) return false;
      at.pop_back();
      continue;
    }
    at.push_back(std::move(part));
    // Every component before this one is a real folder or does not exist, so this path reaches
    // the entry without passing another link.
    const std::string path = Join(at, at.size());
    struct stat st {};
    // A name that cannot be examined counts as no link and stays on the stack.
    if (::fstatat(rootFd, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) {
      continue;
    }
    std::string next;
    if (++linksFollowed > kMaxLinksFollowed || !ReadLinkAt(rootFd, path, next) || next.empty() ||
        next.front() == '/') {
      return false;
    }
    // A link's target starts from the folder holding it, so the link's own name goes and its parts
    // are handled before the rest.
    at.pop_back();
    std::deque<std::string> parts = folder_walk::PathComponents(next);
    pending.insert(pending.begin(), parts.begin(), parts.end());
  }
  return true;
}

// Joins at most the first `count` parts: 2 of a, b, c give "a/b", and 0 gives an empty path.
std::string UnzipSafePath::Join(const std::vector<std::string>& components, size_t count) {
  std::string path;
  for (size_t i = 0; i < count && i < components.size(); ++i) {
    if (!path.empty()) path += '/';
    path += components[i];
  }
  return path;
}
