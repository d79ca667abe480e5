/*
 * Builds a file under a temporary name and moves it into place once complete. One of the two
 * create calls comes first, then writes, then CommitAs. A non-empty name_ marks a file that
 * Discard must still remove, and each step keeps it equal to the name now on disk.
 */
#include "foundation/archive/unzip_output_file.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/files/file_io.h"
#include "platform/system/process_status.h"

namespace {

constexpr char kHiddenPrefix[] = ".zovunz.";
constexpr mode_t kTemporaryMode = 0600;
constexpr mode_t kFallbackUmask = 022;
constexpr int kNameAttempts = 100;

}  // namespace

mode_t UnzipOutputFile::ReadUmask() {
  return platform::ReadOwnUmask().value_or(kFallbackUmask);
}

std::string UnzipOutputFile::TemporaryName(uint64_t token) {
  // sizeof counts the terminating zero, so 9 + 16 = 25 bytes fit exactly. Token 255 ends in
  // fourteen zeros and "ff".
  char name[sizeof(kHiddenPrefix) + 16];
  std::snprintf(name, sizeof(name), "%s%016llx", kHiddenPrefix,
                static_cast<unsigned long long>(token));
  return name;
}

// The folder descriptor is borrowed: it is kept for the later rename or removal but not closed
// here, so the caller must hold it open until then.
bool UnzipOutputFile::CreateIn(int folderFd, uint64_t token) {
  Discard();
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = TemporaryName(token + static_cast<uint64_t>(attempt));
    const int fd = ::openat(folderFd, name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kTemporaryMode);
    if (fd >= 0) {
      fd_.Reset(fd);
      folderFd_ = folderFd;
      name_ = name;
      return true;
    }
    // Only a taken name is worth another try, with the next token; other errors would repeat.
    if (errno != EEXIST) return false;
  }
  return false;
}

bool UnzipOutputFile::CreateAt(const std::string& pathTemplate) {
  Discard();
  // mkostemp replaces the X characters in place, so it needs a writable, zero-terminated copy.
  std::vector<char> path(pathTemplate.begin(), pathTemplate.end());
  path.push_back('\0');
  fd_.Reset(::mkostemp(path.data(), O_CLOEXEC));
  if (!fd_.IsValid()) return false;
  folderFd_ = AT_FDCWD;
  name_ = path.data();
  return true;
}

bool UnzipOutputFile::Write(const void* data, size_t size) {
  return platform::WriteAll(fd_.Get(), std::string_view(static_cast<const char*>(data), size));
}

bool UnzipOutputFile::CommitAs(const std::string& finalName, mode_t mode) {
  if (::renameat(folderFd_, name_.c_str(), folderFd_, finalName.c_str()) != 0) return false;
  // From here Discard removes the file under its final name if setting the mode or closing fails.
  name_ = finalName;
  // The mode comes only now: until the name is final the file stays its creator's alone.
  if (::fchmod(fd_.Get(), mode) != 0 || !fd_.Close()) return false;
  // An empty name stops the destructor from removing the committed file.
  name_.clear();
  return true;
}

void UnzipOutputFile::Discard() {
  fd_.Reset();
  if (!name_.empty()) ::unlinkat(folderFd_, name_.c_str(), 0);
  name_.clear();
  folderFd_ = AT_FDCWD;
}
