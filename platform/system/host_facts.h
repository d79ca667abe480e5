#ifndef PLATFORM_SYSTEM_HOST_FACTS_H_
#define PLATFORM_SYSTEM_HOST_FACTS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// What uname reports that the facts use.
struct KernelNames {
  std::string release;  // "6.1.0-18-amd64"
  std::string machine;  // "x86_64"
};

// The raw sources of the operating-system and hardware facts: files under /etc, /proc, /sys and
// /dev, uname, statvfs and the screen. The system source reads the running host; tests install
// an in-memory one (FakeHostFacts) so every parser above it can be fed any host.
// Thread safety: sources hold no mutable state; every call may run on any thread.
class HostFacts {
 public:
  virtual ~HostFacts() = default;

  // The whole file as text; false when it cannot be read.
  virtual bool ReadTextFile(const std::string& path, std::string& content) const = 0;
  // Entry names of a folder, without "." and "..", sorted; false when it cannot be listed.
  virtual bool ListFolder(const std::string& path, std::vector<std::string>& names) const = 0;
  // The path with every symbolic link resolved; false when it does not resolve.
  virtual bool ResolvePath(const std::string& path, std::string& resolved) const = 0;
  virtual bool ReadKernelNames(KernelNames& names) const = 0;
  // Bytes an unprivileged user may still write on the file system that holds `path`.
  virtual bool ReadFreeBytes(const std::string& path, uint64_t& bytes) const = 0;
  // Horizontal dots per inch of the main screen; false when there is no screen to ask.
  virtual bool ReadScreenDpi(double& dotsPerInch) const = 0;
  // The major OpenGL version of each renderer that answered; false when none can be queried.
  virtual bool ReadOpenGLMajorVersions(std::vector<int32_t>& versions) const = 0;
};

// The running host.
const HostFacts& SystemHostFacts();

// The source every fact query reads: the running host unless a test installed another.
const HostFacts& CurrentHostFacts();

// Test hook: while it lives, CurrentHostFacts() answers from `facts`; the previous source comes
// back when it ends. Install it before starting threads that query facts.
class ScopedHostFactsOverride {
 public:
  explicit ScopedHostFactsOverride(const HostFacts& facts);
  ~ScopedHostFactsOverride();
  ScopedHostFactsOverride(const ScopedHostFactsOverride&) = delete;
  ScopedHostFactsOverride& operator=(const ScopedHostFactsOverride&) = delete;

 private:
  const HostFacts* previous_;
};

}  // namespace platform

#endif  // PLATFORM_SYSTEM_HOST_FACTS_H_
