/*
 * Turns a folder id into a path and, on request, creates that folder. The id picks a table row,
 * which names a base and a suffix; the base is a standard folder under the system root, a home or
 * a folder in it, /tmp, or the program's own location. For the console user's folders a scoped
 * guard switches the thread's identity first, and the home is then looked up from the identity in
 * effect, so the guard has to come before the lookup. Finding a base can already create folders,
 * while the part named by the suffix is created only by GetOrCreateFolderPath.
 */
#include <sys/stat.h>

#include <cerrno>
#include <iterator>
#include <optional>

#include "foundation/files/file_utils.h"
#include "foundation/files/folder_walk.h"
#include "foundation/files/switch_to_login_user_guard.h"
#include "platform/session/console_user.h"
#include "platform/session/thread_fs_identity.h"
#include "platform/settings/platform_settings.h"
#include "platform/settings/running_bundle.h"

namespace {

// Where a row's path starts, before its suffix is added. Only kLocal and kUser read the row's
// kind; the other rows leave it 0.
enum class Base {
  kNone,
  kLocal,             // the standard folder of a kind in the local domain
  kUser,              // the standard folder of a kind in the console user's domain
  kHome,              // the home folder, read as the console user
  kConsoleUserHome,   // the console user's home, else as kHome
  kTmp,
  kOwnBundle,
  kOwnBundleParent,
  kUserLogs,
};

// Base and suffix are joined as they are, so a suffix that is not empty begins with its own slash.
// Nothing is normalised: row 17 yields a path ending in "/Library/Application
// Support/../LaunchAgents/".
struct FolderRow {
  Base base;
  int kind;
  const char* suffix;
};

constexpr FolderRow kNoFolder = {Base::kNone, 0, ""};

// The position in the table is the id, so a row put in or taken out in the middle would shift the
// meaning of all later ids. An id without a folder keeps its place with kNoFolder, for which
// BaseOf returns false.
constexpr FolderRow kFolderRows[] = {
    /* 0 */ {Base::kLocal, kApplicationsFolder, ""},
    /* 1 */ kNoFolder,
    /* 2 */ {Base::kLocal, kApplicationSupportFolder, ""},
    /* 3 */ {Base::kLocal, kApplicationSupportFolder, ""},
    /* 4 */ kNoFolder,
    /* 5 */ kNoFolder,
    /* 6 */ kNoFolder,
    /* 7 */ kNoFolder,
    /* 8 */ kNoFolder,
    /* 9 */ {Base::kHome, 0, ""},
    /* 10 */ {Base::kConsoleUserHome, 0, ""},
    /* 11 */ {Base::kUser, kDocumentsFolder, ""},
    /* 12 */ kNoFolder,
    /* 13 */ {Base::kUser, kApplicationSupportFolder, ""},
    /* 14 */ {Base::kLocal, kUsersFolder, "/Shared"},
    /* 15 */ kNoFolder,
    /* 16 */ {Base::kLocal, kApplicationsFolder, "/Utilities"},
    /* 17 */ {Base::kLocal, kApplicationSupportFolder, "/../LaunchAgents/"},
    /* 18 */ {Base::kTmp, 0, ""},
    /* 19 */ {Base::kOwnBundle, 0, ""},
    /* 20 */ {Base::kOwnBundleParent, 0, ""},
    /* 21 */ {Base::kLocal, kApplicationSupportFolder, "/Zelvo"},
    /* 22 */ {Base::kLocal, kApplicationSupportFolder, "/Zelvo"},
    /* 23 */ {Base::kLocal, kApplicationSupportFolder, "/Zelvo"},
    /* 24 */ {Base::kUser, kApplicationSupportFolder, "/Zelvo"},
    /* 25 */ {Base::kLocal, kUsersFolder, "/Shared/Zelvo"},
    /* 26 */ {Base::kLocal, kApplicationSupportFolder, "/Zelvo/Tarvo"},
    /* 27 */ {Base::kUser, kApplicationSupportFolder, "/Zelvo/Tarvo"},
    /* 28 */ {Base::kLocal, kUsersFolder, "/Shared/Zelvo/Tarvo"},
    /* 29 */ {Base::kLocal, kApplicationsFolder, "/Utilities/Zelvo Application Manager/"},
    /* 30 */ {Base::kLocal, kApplicationSupportFolder, "/Zelvo/Tarvo/Nurax"},
    /* 31 */ {Base::kUser, kApplicationSupportFolder, "/Zelvo/Tarvo/Nurax"},
    /* 32 */ {Base::kLocal, kApplicationSupportFolder, "/Zelvo/ZelvoApplicationManager/QRMRefs"},
    /* 33 */ {Base::kLocal, kApplicationSupportFolder, "/Zelvo/ZDCRefs"},
    /* 34 */ {Base::kLocal, kApplicationSupportFolder, "/Zelvo/ZDCRefs"},
    /* 35 */ {Base::kLocal, kApplicationSupportFolder, "/Zelvo/Zelvo Desktop Common"},
    /* 36 */ {Base::kLocal, kApplicationSupportFolder, "/Zelvo/Zelvo Desktop Common"},
    /* 37 */ {Base::kLocal, kApplicationsFolder, "/Utilities/Zelvo Orvane/"},
    /* 38 */ {Base::kLocal, kApplicationsFolder, "/Utilities/Zelvo Orvane/"},
    /* 39 */ {Base::kLocal, kLibraryFolder, "/Preferences"},
    /* 40 */ {Base::kUser, kLibraryFolder, "/Preferences"},
    /* 41 */ {Base::kUserLogs, 0, ""},
    /* 42 */ {Base::kLocal, kLibraryFolder, ""},
    /* 43 */ {Base::kUser, kLibraryFolder, ""},
    /* 44 */ {Base::kUser, kDesktopFolder, ""},
    /* 45 */ {Base::kUser, kDownloadsFolder, ""},
};

// Where a kind of folder lies below its domain's base, and the mode it is created with.
struct KindLayout {
  // Starts with a slash, because it is appended straight to the system root or the home.
  const char* subPath;
  mode_t mode;
};

// Gives nothing for a kind that the domain does not have, such as Documents in the local domain or
// Users in the user domain. The mode matters for the user domain only, since GetSystemFolderPath
// passes 0755 itself for local folders.
std::optional<KindLayout> LayoutOf(int domain, int kind) {
  if (domain == kLocalDomain) {
    switch (kind) {
      case kApplicationsFolder: return KindLayout{"/Applications", 0755};
      case kLibraryFolder: return KindLayout{"/Library", 0755};
      case kUsersFolder: return KindLayout{"/Users", 0755};
      case kApplicationSupportFolder: return KindLayout{"/Library/Application Support", 0755};
      default: return std::nullopt;
    }
  }
  if (domain == kUserDomain) {
    switch (kind) {
      case kApplicationsFolder: return KindLayout{"/Applications", 0700};
      case kLibraryFolder: return KindLayout{"/Library", 0700};
      case kDocumentsFolder: return KindLayout{"/Documents", 0700};
      case kDesktopFolder: return KindLayout{"/Desktop", 0700};
      case kDownloadsFolder: return KindLayout{"/Downloads", 0700};
      case kApplicationSupportFolder: return KindLayout{"/Library/Application Support", 0755};
      default: return std::nullopt;
    }
  }
  return std::nullopt;
}

// The home folder of the identity the calling thread acts as.
std::string HomeInEffect() {
  // The answer follows the thread's identity at this moment, so a caller that wants the console
  // user's home must already hold a SwitchToLoginUserGuard.
  return platform::HomeFolderOfUser(platform::CurrentThreadFsIdentity().uid);
}

// Sets a mode but no owner, so whose folder it becomes depends on the identity the thread has
// during the call.
bool CreateWithMode(const std::string& path, mode_t mode) {
  folder_walk::NewFolderAttributes attributes;
  attributes.mode = mode;
  return folder_walk::CreateFolders(path, &attributes).IsValid();
}

// The user's Library folder and its Logs folder, made by the console user when missing.
bool UserLogsFolder(std::string& path) {
  // Held to the end of the function, so that both the home lookup and the two mkdir calls run as
  // the console user.
  const SwitchToLoginUserGuard guard;
  const std::string home = HomeInEffect();
  if (home.empty()) return false;
  const std::string library = home + "/Library";
  const std::string logs = library + "/Logs";
  // mkdir makes one level at a time, so Library has to come before Logs. EEXIST counts as success
  // and leaves the mode of an existing folder alone. If Library is a plain file, the first call
  // passes this way and the second fails, as nothing can be made below a file.
  for (const std::string& folder : {library, logs}) {
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  path = logs;
  return true;
}

// "/a/b.app" gives "/a", "/a" gives "/", "a" gives "".
std::string WithoutLastComponent(const std::string& path) {
  // Trailing slashes are skipped first. For "/a/b.app/" the last other character is at 7, the
  // slash before it at 2 and the end of the parent at 1, which gives "/a".
  const size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return path.empty() ? "" : "/";
  const size_t slash = path.rfind('/', end);
  if (slash == std::string::npos) return "";
  const size_t folderEnd = path.find_last_not_of('/', slash);
  return folderEnd == std::string::npos ? "/" : path.substr(0, folderEnd + 1);
}

// Each guard lives in the braces of its own case, so the thread has its former identity back once
// the base is returned.
bool BaseOf(const FolderRow& row, std::string& base) {
  switch (row.base) {
    case Base::kNone:
      return false;
    case Base::kLocal:
      return FileUtils::GetSystemFolderPath(kLocalDomain, row.kind, base);
    case Base::kUser: {
      const SwitchToLoginUserGuard guard;
      return FileUtils::GetSystemFolderPath(kUserDomain, row.kind, base);
    }
    // A known home is taken from the console user's record without switching identity. With no
    // user, or a user whose home is empty, the case goes on into kHome.
    case Base::kConsoleUserHome: {
      const std::optional<platform::ConsoleUser> user = platform::GetConsoleUser();
      if (user && !user->home.empty()) {
        base = user->home;
        return true;
      }
      [[fallthrough]];
    }
    case Base::kHome: {
      const SwitchToLoginUserGuard guard;
      base = HomeInEffect();
      return !base.empty();
    }
    case Base::kTmp:
      base = "/tmp";
      return true;
    case Base::kOwnBundle:
      FileUtils::GetOwnBundlePath(base);
      return !base.empty();
    case Base::kOwnBundleParent:
      FileUtils::GetOwnBundlePath(base);
      // An own path without any slash has no parent; it becomes empty here and the lookup fails.
      base = WithoutLastComponent(base);
      return !base.empty();
    case Base::kUserLogs:
      return UserLogsFolder(base);
  }
  return false;
}

}  // namespace

// Takes no guard itself: in the user domain it works for whichever identity the thread has, so
// BaseOf and GetUserLibraryPath switch before they call it. The path is written only on success.
bool FileUtils::GetSystemFolderPath(int domain, int kind, std::string& path) {
  const std::optional<KindLayout> layout = LayoutOf(domain, kind);
  if (!layout) return false;
  if (domain == kLocalDomain) {
    const std::string folder = platform::GetPlatformSettings().systemRoot + layout->subPath;
    // The layout under the system root stands for the machine's own standard folders, which
    // always exist: made here when this process may, given either way.
    CreateWithMode(folder, 0755);
    path = folder;
    return true;
  }
  const std::string home = HomeInEffect();
  // The home must exist already. Without this check, creating a folder below it could create the
  // home too.
  if (home.empty() || !folder_walk::OpenFolder(home).IsValid()) return false;
  const std::string folder = home + layout->subPath;
  // Library is made on its own first so that it gets 0700. Left to the next call, a missing
  // Library would be made on the way with the 0755 meant for Application Support.
  if (kind == kApplicationSupportFolder && !CreateWithMode(home + "/Library", 0700)) return false;
  if (!CreateWithMode(folder, layout->mode)) return false;
  path = folder;
  return true;
}

// Creates the folder with mode 0700 when it is missing, so this is more than a query.
bool FileUtils::GetUserLibraryPath(std::string& path) {
  const SwitchToLoginUserGuard guard;
  return GetSystemFolderPath(kUserDomain, kLibraryFolder, path);
}

void FileUtils::GetOwnBundlePath(std::string& path) {
  const std::string bundle = platform::RunningBundlePath();
  // A program that does not run from a bundle is represented by its executable file.
  path = bundle.empty() ? platform::RunningExecutablePath() : bundle;
}

// Fails for an id past the end of the table as well as for a kNoFolder row: with 46 rows, 45 is
// the last valid id. The base goes into a local string first, so a failed lookup leaves the
// caller's path as it was.
bool FileUtils::GetFolderPath(FolderId id, std::string& path) {
  if (id >= std::size(kFolderRows)) return false;
  const FolderRow& row = kFolderRows[id];
  std::string base;
  if (!BaseOf(row, base)) return false;
  path = base + row.suffix;
  return true;
}

bool FileUtils::GetOrCreateFolderPath(FolderId id, std::string& path, bool setPermissions) {
  if (!GetFolderPath(id, path)) return false;
  // An existing folder is returned as it is, with owner and mode untouched whatever setPermissions
  // says. From here on the path is already filled in, even if creating the folder then fails.
  if (PathExists(path)) return true;
  if (setPermissions && (id == FOLDER_USER_ZELVO || id == FOLDER_USER_Tarvo)) {
    // Folders in the console user's Application Support folder are that user's.
    return CreateConsoleUserFolders(path);
  }
  return CreateDirectoryWithAttributes(path, nullptr, setPermissions);
}

bool FileUtils::CreateConsoleUserFolders(const std::string& path) {
  // Made with the user's own rights, so a link there is the user's own business and nothing
  // the user planted on the way can redirect it.
  const SwitchToLoginUserGuard guard;
  folder_walk::NewFolderAttributes attributes;
  attributes.mode = 0755;
  // Without a console user no owner is set, and new folders keep the one they are created with.
  if (const std::optional<platform::ConsoleUser> user = platform::GetConsoleUser()) {
    attributes.setOwner = true;
    attributes.uid = user->uid;
    attributes.gid = user->gid;
  }
  return folder_walk::CreateFolders(path, &attributes).IsValid();
}
