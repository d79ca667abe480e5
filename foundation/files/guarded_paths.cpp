/*
 * Decides whether a path names a place that must be guarded: a mount point, a system folder or the
 * user's home. Texts can differ for one place, so paths are compared as sets of forms, one purely
 * textual and one with the folders resolved on disk. IsSpecialPath builds the forms of its path
 * once and passes them to the system and home checks; the mount check works from the path itself.
 */
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "foundation/files/file_utils.h"
#include "foundation/files/folder_walk.h"
#include "foundation/files/switch_to_login_user_guard.h"
#include "foundation/logging/logger.h"
#include "platform/session/console_user.h"
#include "platform/session/thread_fs_identity.h"
#include "platform/settings/platform_settings.h"
#include "platform/system/host_facts.h"
#include "platform/system/volumes.h"

namespace {

// The macOS system folders, guarded both where they are and under the system root.
constexpr const char* kMacSystemPaths[] = {
    "/Applications", "/Library", "/Library/Application Support", "/System", "/Users", "/usr",
    "/var",          "/bin",     "/sbin",                        "/etc",    "/private", "/usr/local",
};

// Compared as whole paths, not as prefixes: "/usr/share" matches, "/usr/share/app" does not.
constexpr const char* kLinuxSystemPaths[] = {
    "/",         "/bin",        "/boot",     "/dev",         "/etc",          "/home",
    "/lib",      "/lib32",      "/lib64",    "/libx32",      "/media",        "/mnt",
    "/opt",      "/proc",       "/root",     "/run",         "/sbin",         "/srv",
    "/sys",      "/tmp",        "/usr",      "/usr/bin",     "/usr/include",  "/usr/lib",
    "/usr/lib64", "/usr/libexec", "/usr/local", "/usr/sbin",  "/usr/share",    "/usr/src",
    "/var",      "/var/cache",  "/var/lib",  "/var/lock",    "/var/log",      "/var/mail",
    "/var/opt",  "/var/run",    "/var/spool", "/var/tmp",
};

// "//usr", "/usr/", "/a/../usr" and, from the working folder "/", "usr" all give "/usr".
std::string LexicalForm(const std::string& path) {
  if (path.empty()) return "";
  std::string absolute = path;
  if (path[0] != '/') {
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    if (error) return "";
    // With "/" as the working folder, "usr" becomes "//usr" here and "/usr" after normalising.
    absolute = current.string() + "/" + path;
  }
  std::string normal = std::filesystem::path(absolute).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  // realpath needs every component to exist. An empty result stands for failure, and GetMountPoint
  // then reads the reason from errno.
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// The entry the path names once the folders on its way are resolved; the last component is
// kept, as a delete removes a link there rather than what it points to.
std::string ResolvedForm(const std::string& path) {
  std::string folder, name;
  // SplitPath refuses "/" and paths ending in "." or "..", which are resolved whole: "/home/u/.."
  // gives "/home" when "u" is a plain folder.
  if (!folder_walk::SplitPath(path, folder, name)) return RealPath(path);
  const std::string resolvedFolder = RealPath(folder);
  if (resolvedFolder.empty()) return "";
  return resolvedFolder == "/" ? "/" + name : resolvedFolder + "/" + name;
}

// Either form alone can miss a match. If "/link" points to "/usr", "/link/lib" stays as it is in
// the first form and becomes "/usr/lib" in the second. Forms that cannot be built are left out.
void AddForms(std::set<std::string>& forms, const std::string& path) {
  for (const std::string& form : {LexicalForm(path), ResolvedForm(path)}) {
    if (!form.empty()) forms.insert(form);
  }
}

bool IsSystemPath(const std::set<std::string>& pathForms) {
  std::set<std::string> special;
  for (const char* path : kLinuxSystemPaths) special.insert(path);
  const std::string& root = platform::GetPlatformSettings().systemRoot;
  // An empty root adds nothing here, as neither form can be built from it.
  AddForms(special, root);
  for (const char* path : kMacSystemPaths) {
    special.insert(path);
    AddForms(special, root + path);
  }
  for (const std::string& form : pathForms) {
    if (special.count(form) != 0) return true;
  }
  return false;
}

bool IsUserHome(const std::set<std::string>& pathForms) {
  // Must come before the user id is read, so that the id is taken under the switched identity. The
  // guard lasts to the end of the method, so the home folder is resolved under that identity too.
  const SwitchToLoginUserGuard guard;
  const std::string home = platform::HomeFolderOfUser(platform::CurrentThreadFsIdentity().uid);
  if (home.empty()) return false;
  std::set<std::string> homeForms;
  AddForms(homeForms, home);
  for (const std::string& form : pathForms) {
    if (homeForms.count(form) != 0) return true;
  }
  return false;
}

}  // namespace

// For a path that does not exist yet, the nearest existing folder above it answers:
// "/mnt/disk/new/file" is looked up as "/mnt/disk" when "new" is missing.
bool FileUtils::GetMountPoint(const std::string& path, std::string& mountPoint) {
  if (path.empty() || path[0] != '/') return false;
  std::string current = path;
  for (;;) {
    const std::string resolved = RealPath(current);
    if (!resolved.empty()) {
      return platform::MountPointHolding(platform::SystemHostFacts(), resolved, mountPoint);
    }
    // After another error, such as denied access, the entry may exist on a different volume than
    // its parent, so going up could give the wrong mount point.
    if (errno != ENOENT && errno != ENAMETOOLONG) return false;
    std::string parent = current;
    GetParentFolderPath(parent);
    // The root is its own parent; without this check the loop would not end there.
    if (parent == current) return false;
    current = std::move(parent);
  }
}

bool FileUtils::IsVolumeRoot(const std::string& path) {
  std::string mountPoint;
  if (!GetMountPoint(path, mountPoint)) return false;
  // A missing path gets the mount point of a folder above it, which equals neither form. A link to
  // a mount point does not match either, because both forms keep the link's own name.
  return mountPoint == LexicalForm(path) || mountPoint == ResolvedForm(path);
}

bool FileUtils::IsSpecialPath(const std::string& path, tarvo::Logger* logger) {
  std::set<std::string> forms;
  AddForms(forms, path);
  // The first check that matches gives the logged reason, so a system folder that is also a mount
  // point is reported as a volume root.
  if (IsVolumeRoot(path)) {
    tarvo::LogTo(logger, tarvo::kLogLevelWarn, "FileUtils",
                 "Path %s is a special path: Volume Root", path.c_str());
    return true;
  }
  if (IsSystemPath(forms)) {
    tarvo::LogTo(logger, tarvo::kLogLevelWarn, "FileUtils",
                 "Path %s is a special path: System path", path.c_str());
    return true;
  }
  if (IsUserHome(forms)) {
    tarvo::LogTo(logger, tarvo::kLogLevelWarn, "FileUtils",
                 "Path %s is a special path: User home folder", path.c_str());
    return true;
  }
  return false;
}
