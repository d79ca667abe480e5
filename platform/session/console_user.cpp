#include "platform/session/console_user.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/elevation/elevation_invoker.h"
#include "platform/files/file_io.h"
#include "platform/settings/platform_settings.h"

namespace platform {
namespace {

constexpr uid_t kUnsetLoginUid = static_cast<uid_t>(-1);

struct TestingOverride {
  std::mutex mutex;
  bool active = false;
  std::optional<ConsoleUser> user;
};

TestingOverride& Override() {
  static TestingOverride state;
  return state;
}

std::optional<std::string> Environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<uid_t> ParseUid(const std::string& text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  unsigned long long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned long long>(c - '0');
  }
  if (value >= kUnsetLoginUid) return std::nullopt;
  return static_cast<uid_t>(value);
}

struct PasswordEntry {
  gid_t gid;
  std::string name;
  std::string home;
};

std::optional<PasswordEntry> LookUpUser(uid_t uid) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* result = nullptr;
  while (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result) == ERANGE) {
    if (buffer.size() > (1u << 20)) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  if (result == nullptr) return std::nullopt;
  return PasswordEntry{entry.pw_gid, entry.pw_name ? entry.pw_name : "",
                       entry.pw_dir ? entry.pw_dir : ""};
}

}  // namespace

ConsoleUserSources ReadConsoleUserSources() {
  ConsoleUserSources sources;
  sources.elevated = geteuid() == 0;
  sources.realUid = getuid();
  if (sources.elevated) {
    sources.helperUid = Environment(kInvokerUidVariable);
    sources.pkexecUid = Environment("PKEXEC_UID");
    sources.sudoUid = Environment("SUDO_UID");
    std::string loginUid;
    if (ReadWholeFile("/proc/self/loginuid", {64, true}, loginUid) == FileReadStatus::kOk) {
      sources.loginUid = loginUid.substr(0, loginUid.find('\n'));
    }
  }
  return sources;
}

uid_t ConsoleUserId(const ConsoleUserSources& sources) {
  if (sources.elevated) {
    for (const std::optional<std::string>& text : {sources.helperUid, sources.pkexecUid, sources.sudoUid}) {
      if (!text) continue;
      if (const std::optional<uid_t> uid = ParseUid(*text)) return *uid;
    }
    if (const std::optional<uid_t> uid = ParseUid(sources.loginUid)) return *uid;
  }
  return sources.realUid;
}

std::optional<ConsoleUser> GetConsoleUser() {
  {
    TestingOverride& state = Override();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.active) return state.user;
  }
  const uid_t uid = ConsoleUserId(ReadConsoleUserSources());
  const std::optional<PasswordEntry> entry = LookUpUser(uid);
  if (!entry) return std::nullopt;
  const std::string& homeSetting = GetPlatformSettings().userHome;
  return ConsoleUser{uid, entry->gid, entry->name, homeSetting.empty() ? entry->home : homeSetting};
}

std::string HomeFolderOfUser(uid_t uid) {
  const std::optional<ConsoleUser> console = GetConsoleUser();
  if (console && console->uid == uid) return console->home;
  const std::optional<PasswordEntry> entry = LookUpUser(uid);
  return entry ? entry->home : std::string();
}

std::string UserDatabaseHome(uid_t uid) {
  const std::optional<PasswordEntry> entry = LookUpUser(uid);
  if (entry && !entry->home.empty()) return entry->home;
  const char* home = uid == geteuid() ? std::getenv("HOME") : nullptr;
  return home != nullptr ? home : "";
}

void SetConsoleUserForTesting(std::optional<ConsoleUser> user) {
  TestingOverride& state = Override();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.active = true;
  state.user = std::move(user);
}

void ResetConsoleUserForTesting() {
  TestingOverride& state = Override();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.active = false;
  state.user.reset();
}

}  // namespace platform
