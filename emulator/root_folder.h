#ifndef EMULATOR_ROOT_FOLDER_H_
#define EMULATOR_ROOT_FOLDER_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/files/scoped_fd.h"

namespace emulator {

struct ServedFile {
  std::shared_ptr<const ScopedFd> fd;
  uint64_t size = 0;
  int64_t modifiedNs = 0;  // modification time, nanoseconds since the epoch
};

enum class ServeFailure {
  kNone,
  kBadPath,   // not a clean absolute path: bad escapes, a NUL, "." or ".." segments
  kNotFound,  // no regular file there
  kOutside,   // the path leads out of the folder, through a link
};

// A folder whose regular files are served, and nothing outside it: no ".." segments, no link
// that resolves outside. Links that stay inside are followed.
class RootFolder {
 public:
  // Nullopt, with `error`, when `folder` is not an existing folder.
  static std::optional<RootFolder> Open(const std::string& folder, std::string& error);

  const std::string& path() const { return path_; }
  // Opens the file of a URL path ("/a/b%20c.xml", percent-encoded as received).
  ServeFailure OpenFile(const std::string& urlPath, ServedFile& file) const;

 private:
  explicit RootFolder(std::string path) : path_(std::move(path)) {}
  std::string path_;  // resolved, without links
};

// Undoes %XX escapes; false for a bad escape or an escaped or plain NUL.
bool PercentDecode(const std::string& text, std::string& decoded);

}  // namespace emulator

#endif  // EMULATOR_ROOT_FOLDER_H_
