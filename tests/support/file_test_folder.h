#ifndef TESTS_SUPPORT_FILE_TEST_FOLDER_H_
#define TESTS_SUPPORT_FILE_TEST_FOLDER_H_

// A temporary folder and small file helpers for the file tests. Test code only.

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace file_test {

// Uid and gid of a user that does not exist on the test machine; tests that give files to it
// need root.
inline constexpr uid_t kOtherUid = 12345;
inline constexpr gid_t kOtherGid = 12345;

inline bool RunningAsRoot() {
  return geteuid() == 0;
}

// A fresh folder under /tmp, searchable by everybody (so a switched identity can reach what a
// test gives it), removed with everything in it at the end.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = "/tmp/zov-files-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    chmod(path_.c_str(), 0755);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline struct stat LinkStatus(const std::string& path) {
  struct stat status {};
  lstat(path.c_str(), &status);
  return status;
}

inline bool IsLink(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

inline void MakeFolder(const std::string& path, mode_t mode = 0755) {
  std::filesystem::create_directories(path);
  chmod(path.c_str(), mode);
}

// A folder owned by the other user, as a user's own folder would be.
inline void MakeUserFolder(const std::string& path, mode_t mode = 0755) {
  MakeFolder(path, mode);
  if (chown(path.c_str(), kOtherUid, kOtherGid) != 0) std::abort();
}

inline std::string GetAttribute(const std::string& path, const std::string& name) {
  char value[256];
  const ssize_t size = getxattr(path.c_str(), name.c_str(), value, sizeof value);
  return size < 0 ? std::string() : std::string(value, static_cast<size_t>(size));
}

}  // namespace file_test

#endif  // TESTS_SUPPORT_FILE_TEST_FOLDER_H_
