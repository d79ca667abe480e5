#ifndef IDENTITY_INFRA_PLATFORM_FACTS_H_
#define IDENTITY_INFRA_PLATFORM_FACTS_H_

#include <string>

// The operating-system facts the identity library reads, in one place. Statuses: 0 success,
// non-zero failure. No state of their own; any thread (the thread-name calls act on the calling
// thread only).
namespace zelvo::kor::internal {

// Names the calling thread "com.zelvo.kor-" + name + "-" + its handle ("0x" and hex digits), or
// "com.zelvo.kor-" + handle for an empty name, and gives back the name it had. The kernel keeps
// only 15 bytes, so it gets a shortened form; the full name is kept for the thread itself.
std::string NameCurrentThread(const std::string& name);
// Gives the calling thread `name` again (what NameCurrentThread returned).
void RestoreThreadName(const std::string& name);
// The calling thread's full name as these calls set it, else the kernel's name for it.
std::string CurrentThreadName();

// "MAC": the name the identity service and the maker's other applications expect.
int GetOSName(std::string& name);
// The host's version as "major.minor.patch"; 1 when it cannot be read.
int GetOSVersion(std::string& version);
// A new random UUID as 36 lower-case characters (8-4-4-4-12).
int GenerateUuid(std::string& uuid);
// The machine's display name, else its host name; 255 and "unknown-machine" when it has neither.
int GetDeviceName(std::string& name);

// The home folder of the process's effective user. Always true.
bool GetHomeDirectory(std::string& path);
// The console user's home folder, else the effective user's. False when the console user's
// home cannot be found.
bool GetConsoleUserHomeDirectory(std::string& path);
// The console user's Library/Logs folder, created as that user with mode 0700 when missing (so
// a root process never leaves root-owned folders in the user's home).
int GetUserLogsFolder(std::string& path);
// The maker's folder under the machine-wide Application Support folder, with a trailing "/".
int GetMakerAppSupportFolder(std::string& path);

// Probes for setups this platform does not have: each sets the flag to false and returns 0.
int DetectOsUserAccountInDomain(bool& flag);
int DetectVdiMarker(bool& flag);
int DetectVirtualEnvironment(bool& flag);

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_INFRA_PLATFORM_FACTS_H_
