#include "platform/system/machine_identity.h"

#include <string_view>

#include "platform/system/host_text.h"

namespace platform {
namespace {

bool ReadTrimmedFile(const HostFacts& host, const std::string& path, std::string& text) {
  std::string content;
  if (!host.ReadTextFile(path, content)) return false;
  const std::string_view trimmed = host_text::Trim(content);
  if (trimmed.empty()) return false;
  text = trimmed;
  return true;
}

}  // namespace

bool ReadMachineSerialNumber(const HostFacts& host, std::string& serial) {
  return ReadTrimmedFile(host, "/etc/machine-id", serial) ||
         ReadTrimmedFile(host, "/var/lib/dbus/machine-id", serial);
}

bool ReadMachineDisplayName(const HostFacts& host, std::string& name) {
  std::string content;
  std::string_view pretty;
  if (host.ReadTextFile("/etc/machine-info", content) &&
      host_text::FindShellValue(content, "PRETTY_HOSTNAME", pretty) && !pretty.empty()) {
    name = pretty;
    return true;
  }
  // The kernel's copy is what gethostname reports, and a test host can replace it.
  return ReadTrimmedFile(host, "/proc/sys/kernel/hostname", name);
}

}  // namespace platform
