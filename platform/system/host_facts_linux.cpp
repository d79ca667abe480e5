#include "platform/system/host_facts.h"

#include <sys/statvfs.h>
#include <sys/utsname.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/files/file_io.h"

namespace platform {
namespace {

// Far above any /proc or /sys text the facts read; a larger file is not one of them.
constexpr size_t kMaxTextFileBytes = 16 * 1024 * 1024;

class LinuxHostFacts final : public HostFacts {
 public:
  bool ReadTextFile(const std::string& path, std::string& content) const override {
    return ReadWholeFile(path, {kMaxTextFileBytes, true}, content) == FileReadStatus::kOk;
  }

  bool ListFolder(const std::string& path, std::vector<std::string>& names) const override {
    std::error_code error;
    std::filesystem::directory_iterator entries(path, error);
    if (error) return false;
    std::vector<std::string> found;
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
      if (error) return false;
      found.push_back(entries->path().filename().string());
    }
    std::sort(found.begin(), found.end());
    names = std::move(found);
    return true;
  }

  bool ResolvePath(const std::string& path, std::string& resolved) const override {
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::canonical(path, error);
    if (error) return false;
    resolved = canonical.string();
    return true;
  }

  bool ReadKernelNames(KernelNames& names) const override {
    utsname system{};
    if (uname(&system) != 0) return false;
    names.release = system.release;
    names.machine = system.machine;
    return true;
  }

  bool ReadFreeBytes(const std::string& path, uint64_t& bytes) const override {
    struct statvfs stats {};
    if (statvfs(path.c_str(), &stats) != 0) return false;
    uint64_t free = 0;
    if (__builtin_mul_overflow(static_cast<uint64_t>(stats.f_bavail),
                               static_cast<uint64_t>(stats.f_frsize), &free)) {
      return false;
    }
    bytes = free;
    return true;
  }

  // The GTK layer will answer from the default display's monitor; until then there is no screen.
  bool ReadScreenDpi(double& dotsPerInch) const override { return false; }

  // No OpenGL layer: no renderer can be asked.
  bool ReadOpenGLMajorVersions(std::vector<int32_t>& versions) const override { return false; }
};

}  // namespace

const HostFacts& SystemHostFacts() {
  static const LinuxHostFacts facts;
  return facts;
}

}  // namespace platform
