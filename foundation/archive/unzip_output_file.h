#ifndef FOUNDATION_ARCHIVE_UNZIP_OUTPUT_FILE_H_
#define FOUNDATION_ARCHIVE_UNZIP_OUTPUT_FILE_H_

#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files/scoped_fd.h"

// A file written under a temporary name (created exclusively with mode 0600, so never through a
// link and never readable by others while incomplete) and given its final name and mode only once
// complete. Dropped before that, it is removed, so a failed entry leaves nothing behind.
// Thread safety: one thread at a time.
class UnzipOutputFile {
 public:
  UnzipOutputFile() = default;
  UnzipOutputFile(const UnzipOutputFile&) = delete;
  UnzipOutputFile& operator=(const UnzipOutputFile&) = delete;
  ~UnzipOutputFile() { Discard(); }

  // A hidden file in the open folder `folderFd`, reached through that descriptor rather than a
  // path that could be swapped underneath; `token` picks its name. errno tells why it failed.
  bool CreateIn(int folderFd, uint64_t token);
  // A file named after `pathTemplate`, which ends in "XXXXXX".
  bool CreateAt(const std::string& pathTemplate);

  int fd() const { return fd_.Get(); }
  // The temporary file's path (relative to its folder for CreateIn).
  const std::string& name() const { return name_; }

  // Writes everything or fails.
  bool Write(const void* data, size_t size);
  // Gives the file the name `finalName` in its folder (replacing what is there unless that is a
  // folder), then `mode`, and closes it. On failure nothing is left under either name.
  bool CommitAs(const std::string& finalName, mode_t mode);
  // Closes and removes the file unless it was committed.
  void Discard();

  // The hidden name `token` picks for a temporary file or link.
  static std::string TemporaryName(uint64_t token);

  // The process's umask, read without changing it (umask(2) would race with other threads).
  static mode_t ReadUmask();

 private:
  ScopedFd fd_;
  int folderFd_ = AT_FDCWD;
  std::string name_;
};

#endif  // FOUNDATION_ARCHIVE_UNZIP_OUTPUT_FILE_H_
