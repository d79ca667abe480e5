// The desktop application stand-in: records each start with its arguments, keeps one instance
// per lock file and, once started, tells the suite that its apps are loaded. Scriptable through
// the file named by ZOV_DESKTOP_APP_SCENARIO:
//
//   record <path>        where starts are appended ("start <pid>", "arg <argument>"...)
//   lock <path>          the single-instance lock (default /tmp/zov-desktop-app-<euid>.lock)
//   appsloaded <ms>      sends "apps loaded" this long after start (default 0); "never": not at all
//   stay <ms>            how long the instance runs (default 1000)

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "standins/tolvek_wrapper/tolvek_hub.h"

namespace {

constexpr char kAppsLoaded[] = "tolvek.SuiteMessage.any.zovc.app.AppsUILoaded";

struct Settings {
  std::string record;
  std::string lock = "/tmp/zov-desktop-app-" + std::to_string(geteuid()) + ".lock";
  int appsLoadedMs = 0;
  bool appsLoaded = true;
  int stayMs = 1000;
};

Settings ReadSettings() {
  Settings settings;
  const char* path = std::getenv("ZOV_DESKTOP_APP_SCENARIO");
  if (path == nullptr) return settings;
  std::ifstream in(path);
  std::string key;
  std::string value;
  while (in >> key >> value) {
    if (key == "record") settings.record = value;
    if (key == "lock") settings.lock = value;
    if (key == "appsloaded" && value == "never") settings.appsLoaded = false;
    if (key == "appsloaded" && value != "never") settings.appsLoadedMs = std::atoi(value.c_str());
    if (key == "stay") settings.stayMs = std::atoi(value.c_str());
  }
  return settings;
}

// Connects to the hub until `deadline` and sends the message; false when no hub answered.
bool SendAppsLoaded(std::chrono::steady_clock::time_point deadline) {
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = tolvek_hub::Connect(tolvek_hub::HubPath());
    if (fd >= 0) {
      const bool sent = tolvek_hub::PeerIsTrusted(fd) &&
                        tolvek_hub::SendPacket(fd, {tolvek_hub::kHello, "OVD", "", ""}) &&
                        tolvek_hub::SendPacket(fd, {tolvek_hub::kMessage, kAppsLoaded, "", "any"});
      close(fd);
      return sent;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const Settings settings = ReadSettings();
  std::ofstream record;
  if (!settings.record.empty()) record.open(settings.record, std::ios::app);
  std::ostringstream start;
  for (int i = 1; i < argc; ++i) start << "arg " << argv[i] << "\n";

  const int lock = open(settings.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) {
    record << "second " << getpid() << "\n" << start.str() << std::flush;
    return 0;
  }
  record << "start " << getpid() << "\n" << start.str() << std::flush;
  const auto began = std::chrono::steady_clock::now();
  const auto end = began + std::chrono::milliseconds(settings.stayMs);
  if (settings.appsLoaded) {
    std::this_thread::sleep_until(began + std::chrono::milliseconds(settings.appsLoadedMs));
    record << (SendAppsLoaded(end) ? "appsloaded sent" : "appsloaded no hub") << std::endl;
  }
  std::this_thread::sleep_until(end);
  record << "end " << getpid() << std::endl;
  close(lock);
  return 0;
}
