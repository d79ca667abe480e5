#ifndef PLATFORM_SYSTEM_HOST_FACTS_FAKE_H_
#define PLATFORM_SYSTEM_HOST_FACTS_FAKE_H_

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/host_facts.h"

namespace platform {

// An in-memory host for tests. Folders exist implicitly: listing a folder gives the next path
// component of every file and link added below it. A path that is no link resolves to itself.
// Fill it before use; it is then read-only and may be shared between threads.
class FakeHostFacts final : public HostFacts {
 public:
  void SetFile(const std::string& path, const std::string& content) { files_[path] = content; }
  void SetLink(const std::string& path, const std::string& target) { links_[path] = target; }
  void SetKernelNames(const std::string& release, const std::string& machine) {
    kernel_ = KernelNames{release, machine};
  }
  void SetFreeBytes(const std::string& path, uint64_t bytes) { freeBytes_[path] = bytes; }
  void SetScreenDpi(double dotsPerInch) { screenDpi_ = dotsPerInch; }
  void SetOpenGLMajorVersions(std::vector<int32_t> versions) { openGL_ = std::move(versions); }

  bool ReadTextFile(const std::string& path, std::string& content) const override;
  bool ListFolder(const std::string& path, std::vector<std::string>& names) const override;
  bool ResolvePath(const std::string& path, std::string& resolved) const override;
  bool ReadKernelNames(KernelNames& names) const override;
  bool ReadFreeBytes(const std::string& path, uint64_t& bytes) const override;
  bool ReadScreenDpi(double& dotsPerInch) const override;
  bool ReadOpenGLMajorVersions(std::vector<int32_t>& versions) const override;

 private:
  std::map<std::string, std::string> files_;
  std::map<std::string, std::string> links_;
  std::optional<KernelNames> kernel_;
  std::map<std::string, uint64_t> freeBytes_;
  std::optional<double> screenDpi_;
  std::optional<std::vector<int32_t>> openGL_;
};

}  // namespace platform

#endif  // PLATFORM_SYSTEM_HOST_FACTS_FAKE_H_
