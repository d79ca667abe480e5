#ifndef FOUNDATION_ARCHIVE_UNZIP_SAFE_PATH_H_
#define FOUNDATION_ARCHIVE_UNZIP_SAFE_PATH_H_

#include <string>
#include <vector>

// Keeps every entry of an archive inside its destination folder.
// Thread safety: no state.
class UnzipSafePath {
 public:
  // The components of an entry name, "" and "." left out (so there may be none). False for an
  // absolute name or a ".." component.
  static bool SplitEntryName(const std::string& name, std::vector<std::string>& components);

  // Follows `target` the way the system would from the folder `linkFolder` (components below
  // `rootFd`), through the links that exist below the root by now. False when that leaves the
  // root: an empty or absolute target, a ".." above the root, or more than 40 links.
  static bool LinkTargetStaysInside(int rootFd, const std::vector<std::string>& linkFolder,
                                    const std::string& target);

  static std::string Join(const std::vector<std::string>& components, size_t count);
};

#endif  // FOUNDATION_ARCHIVE_UNZIP_SAFE_PATH_H_
