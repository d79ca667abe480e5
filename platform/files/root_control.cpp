#include "platform/files/root_control.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

namespace platform {
namespace {

std::string OwnerText(uid_t uid) {
  std::string text = "uid " + std::to_string(uid);
  passwd entry {};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    text += " (" + std::string(found->pw_name) + ")";
  }
  return text;
}

std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

bool OnlyRootMayChange(const struct stat& status) {
  if (status.st_uid != 0) return false;
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
  // Where others may write, only a sticky folder of root's group keeps them off root's entries.
  return S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0 && status.st_gid == 0;
}

// Checks `real` (no links left in it) and every folder above it, each only once.
bool CheckResolved(const std::string& real, std::set<std::string>& checked, std::string& reason) {
  std::string entry = real;
  while (!entry.empty()) {
    if (!checked.insert(entry).second) return true;
    struct stat status {};
    if (lstat(entry.c_str(), &status) != 0) {
      reason = entry + " cannot be read: " + std::strerror(errno);
      return false;
    }
    if (!OnlyRootMayChange(status)) {
      reason = entry + " is owned by " + OwnerText(status.st_uid) + " with mode " +
               ModeText(status.st_mode);
      return false;
    }
    if (entry == "/") break;
    const size_t slash = entry.rfind('/');
    entry = slash == 0 ? "/" : entry.substr(0, slash);
  }
  return true;
}

}  // namespace

bool IsControlledByRootOnly(const std::string& path, std::string& reason) {
  if (path.empty()) {
    reason = "no path";
    return false;
  }
  std::string absolute = path;
  if (absolute[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
      reason = path + " is relative and the working folder is unknown";
      return false;
    }
    absolute = std::string(cwd) + "/" + path;
  }
  // Every entry the lookup passes lies in the resolved form of some prefix of the path: the
  // links themselves sit in folders checked there, their targets are checked in turn.
  std::set<std::string> checked;
  size_t end = 0;
  while (end != std::string::npos) {
    end = absolute.find('/', end + 1);
    const std::string prefix = absolute.substr(0, end);
    if (prefix.empty() || prefix.back() == '/') continue;
    char real[PATH_MAX];
    if (realpath(prefix.c_str(), real) == nullptr) {
      reason = prefix + " cannot be followed: " + std::strerror(errno);
      return false;
    }
    if (!CheckResolved(real, checked, reason)) return false;
  }
  return true;
}

}  // namespace platform
