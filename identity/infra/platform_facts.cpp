#include "identity/infra/platform_facts.h"

#include <pthread.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <cinttypes>
#include <cstdio>
#include <optional>

#include "foundation/files/file_utils.h"
#include "foundation/system/os_facts.h"
#include "platform/session/console_user.h"
#include "platform/system/host_facts.h"
#include "platform/system/machine_identity.h"

namespace zelvo::kor::internal {
namespace {

constexpr char kThreadNamePrefix[] = "com.zelvo.kor-";
// The kernel's limit for a thread name, without its terminating zero.
constexpr size_t kKernelThreadNameBytes = 15;

// The full name of the calling thread, once one was set through these calls.
thread_local std::optional<std::string> tFullThreadName;

std::string ThreadHandleText() {
  char text[32] = {};
  snprintf(text, sizeof(text), "%p", reinterpret_cast<void*>(pthread_self()));
  return text;
}

// What the kernel can hold of `name`: our prefix gives way to "kor-" so the caller's part
// stays readable; the cut never splits a UTF-8 character.
std::string KernelThreadName(const std::string& name) {
  std::string shortName = name;
  if (shortName.size() > kKernelThreadNameBytes &&
      shortName.rfind(kThreadNamePrefix, 0) == 0) {
    shortName = "kor-" + shortName.substr(sizeof(kThreadNamePrefix) - 1);
  }
  if (shortName.size() <= kKernelThreadNameBytes) return shortName;
  size_t cut = kKernelThreadNameBytes;
  while (cut > 0 && (static_cast<unsigned char>(shortName[cut]) & 0xC0) == 0x80) --cut;
  return shortName.substr(0, cut);
}

void SetThreadName(const std::string& name) {
  tFullThreadName = name;
  pthread_setname_np(pthread_self(), KernelThreadName(name).c_str());
}

}  // namespace

std::string CurrentThreadName() {
  if (tFullThreadName) return *tFullThreadName;
  char name[65] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof(name)) != 0) return {};
  return name;
}

std::string NameCurrentThread(const std::string& name) {
  std::string previous = CurrentThreadName();
  const std::string handle = ThreadHandleText();
  SetThreadName(name.empty() ? kThreadNamePrefix + handle
                             : kThreadNamePrefix + name + "-" + handle);
  return previous;
}

void RestoreThreadName(const std::string& name) { SetThreadName(name); }

int GetOSName(std::string& name) {
  name = "MAC";
  return 0;
}

int GetOSVersion(std::string& version) {
  OSVersion os;
  if (!GetCurrentOSVersion(os)) return 1;
  char text[32] = {};
  snprintf(text, sizeof(text), "%" PRId64 ".%" PRId64 ".%" PRId64, os.major, os.minor, os.patch);
  version = text;
  return 0;
}

int GenerateUuid(std::string& uuid) {
  uuid_t bytes;
  uuid_generate_random(bytes);
  char text[37] = {};
  uuid_unparse_lower(bytes, text);
  uuid = text;
  return 0;
}

int GetDeviceName(std::string& name) {
  name = "unknown-machine";
  return platform::ReadMachineDisplayName(platform::CurrentHostFacts(), name) ? 0 : 255;
}

bool GetHomeDirectory(std::string& path) {
  path = platform::UserDatabaseHome(geteuid());
  return true;
}

bool GetConsoleUserHomeDirectory(std::string& path) {
  if (const std::optional<platform::ConsoleUser> user = platform::GetConsoleUser()) {
    if (user->home.empty()) return false;
    path = user->home;
    return true;
  }
  return GetHomeDirectory(path);
}

int GetUserLogsFolder(std::string& path) {
  // The foundation makes Library and Logs with the console user's own rights, mode 0700.
  return FileUtils::GetFolderPath(FOLDER_USER_LOGS, path) ? 0 : 1;
}

int GetMakerAppSupportFolder(std::string& path) {
  std::string folder;
  if (!FileUtils::GetFolderPath(FOLDER_LOCAL_ZELVO, folder)) return 1;
  path = folder + "/";
  return 0;
}

int DetectOsUserAccountInDomain(bool& flag) {
  flag = false;
  return 0;
}

int DetectVdiMarker(bool& flag) {
  flag = false;
  return 0;
}

int DetectVirtualEnvironment(bool& flag) {
  flag = false;
  return 0;
}

}  // namespace zelvo::kor::internal
