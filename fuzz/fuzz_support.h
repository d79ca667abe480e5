#ifndef FUZZ_FUZZ_SUPPORT_H_
#define FUZZ_FUZZ_SUPPORT_H_

// What the fuzz targets share: the input as a file, a scratch folder, and a cursor that splits
// an input into the pieces a target needs. Fuzz code only.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace fuzz {

// A folder of this process in memory (under /tmp where there is no /dev/shm), made on first use
// and removed at exit: readers that take a path get the input through a file in it.
class Scratch {
 public:
  Scratch() {
    std::string pattern =
        std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/zov-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) ::abort();
    path = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  std::string path;
};

inline const std::string& ScratchFolder() {
  static const Scratch scratch;
  return scratch.path;
}

// Writes `bytes` to `name` in the scratch folder and gives its path.
inline std::string WriteInput(const std::string& name, std::string_view bytes) {
  const std::string path = ScratchFolder() + "/" + name;
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(),
                                                                 static_cast<std::streamsize>(bytes.size()));
  return path;
}

// Empties `name` in the scratch folder, so each input starts from nothing.
inline std::string FreshFolder(const std::string& name) {
  namespace fs = std::filesystem;
  const std::string path = ScratchFolder() + "/" + name;
  std::error_code error;
  // What the last input made may have lost its owner's write and search bits.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, error);
  for (auto it = fs::recursive_directory_iterator(path, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_directory() && !it->is_symlink()) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
  }
  fs::remove_all(path, error);
  return path;
}

// Takes an input apart front to back; past its end every piece is empty or zero.
class Cursor {
 public:
  Cursor(const uint8_t* data, size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

  uint8_t Byte() {
    if (rest_.empty()) return 0;
    const auto value = static_cast<uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return value;
  }

  // The text up to the next newline (which is dropped), at most `limit` bytes.
  std::string_view Line(size_t limit) {
    const size_t end = std::min(rest_.find('\n'), std::min(limit, rest_.size()));
    const std::string_view line = rest_.substr(0, end);
    rest_.remove_prefix(std::min(end + 1, rest_.size()));
    return line;
  }

  std::string_view Take(size_t size) {
    const std::string_view piece = rest_.substr(0, size);
    rest_.remove_prefix(piece.size());
    return piece;
  }

  std::string_view Rest() const { return rest_; }
  bool Empty() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

}  // namespace fuzz

#endif  // FUZZ_FUZZ_SUPPORT_H_
