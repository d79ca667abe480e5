#ifndef PLATFORM_SESSION_CONSOLE_USER_H_
#define PLATFORM_SESSION_CONSOLE_USER_H_

#include <sys/types.h>

#include <optional>
#include <string>

namespace platform {

// The user the program acts for: the user logged in at the console on the original platform.
struct ConsoleUser {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string name;
  std::string home;  // the settings' userHome when set, else the password database's
};

// Where the console user's id is read from.
struct ConsoleUserSources {
  bool elevated = false;  // the process runs with effective user id 0
  std::optional<std::string> pkexecUid;
  std::optional<std::string> sudoUid;
  std::string loginUid;  // the text of /proc/self/loginuid
  uid_t realUid = 0;
  std::optional<std::string> helperUid;  // set by the root helper for the program it starts
};

// The console user: for an elevated process the user who invoked it (the root helper's invoker
// uid, then PKEXEC_UID, then SUDO_UID, then the login uid), else the real user. Empty when that
// user has no password-database entry. Read afresh on every call. Thread safety: any thread.
std::optional<ConsoleUser> GetConsoleUser();

// The sources of this process. The environment is read only here: the invoker uid, PKEXEC_UID
// and SUDO_UID are set by the elevation tools themselves and are how Linux tells who elevated
// a process.
ConsoleUserSources ReadConsoleUserSources();

// The first valid id of the sources in their order; a text that is not a plain decimal user id
// is skipped, as is the unset login uid 4294967295.
uid_t ConsoleUserId(const ConsoleUserSources& sources);

// The home folder of a user id: the console user's home for the console user, else the
// password database's; empty when there is none.
std::string HomeFolderOfUser(uid_t uid);

// The home folder the user database gives `uid`; when it has none for the effective user, the
// HOME variable. Empty when neither is known.
std::string UserDatabaseHome(uid_t uid);

// Replaces the console user until ResetConsoleUserForTesting; an empty value means nobody is
// logged in.
void SetConsoleUserForTesting(std::optional<ConsoleUser> user);
void ResetConsoleUserForTesting();

}  // namespace platform

#endif  // PLATFORM_SESSION_CONSOLE_USER_H_
