#include "platform/system/host_facts_fake.h"

#include <set>

namespace platform {
namespace {

void AddChildNames(const std::map<std::string, std::string>& entries, const std::string& prefix,
                   std::set<std::string>& names) {
  for (const auto& [path, unused] : entries) {
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) continue;
    names.insert(path.substr(prefix.size(), path.find('/', prefix.size()) - prefix.size()));
  }
}

}  // namespace

bool FakeHostFacts::ReadTextFile(const std::string& path, std::string& content) const {
  auto found = files_.find(path);
  if (found == files_.end()) return false;
  content = found->second;
  return true;
}

bool FakeHostFacts::ListFolder(const std::string& path, std::vector<std::string>& names) const {
  const std::string prefix = path.ends_with('/') ? path : path + "/";
  std::set<std::string> children;
  AddChildNames(files_, prefix, children);
  AddChildNames(links_, prefix, children);
  if (children.empty()) return false;
  names.assign(children.begin(), children.end());
  return true;
}

bool FakeHostFacts::ResolvePath(const std::string& path, std::string& resolved) const {
  auto found = links_.find(path);
  resolved = found == links_.end() ? path : found->second;
  return true;
}

bool FakeHostFacts::ReadKernelNames(KernelNames& names) const {
  if (!kernel_) return false;
  names = *kernel_;
  return true;
}

bool FakeHostFacts::ReadFreeBytes(const std::string& path, uint64_t& bytes) const {
  auto found = freeBytes_.find(path);
  if (found == freeBytes_.end()) return false;
  bytes = found->second;
  return true;
}

bool FakeHostFacts::ReadScreenDpi(double& dotsPerInch) const {
  if (!screenDpi_) return false;
  dotsPerInch = *screenDpi_;
  return true;
}

bool FakeHostFacts::ReadOpenGLMajorVersions(std::vector<int32_t>& versions) const {
  if (!openGL_) return false;
  versions = *openGL_;
  return true;
}

}  // namespace platform
