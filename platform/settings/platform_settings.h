#ifndef PLATFORM_SETTINGS_PLATFORM_SETTINGS_H_
#define PLATFORM_SETTINGS_PLATFORM_SETTINGS_H_

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Where the macOS layout lives on this host and which tools and trust anchors the program uses.
// Read once from "platform-settings.conf" in the running bundle's Contents/Resources, which is
// trusted as much as the rest of the bundle; never from the environment.
struct PlatformSettings {
  // Holds Applications, Library and Users/Shared.
  std::string systemRoot = "/opt/zelvo";
  // Empty: the console user's home from the password database.
  std::string userHome;
  // Tool name ("hdiutil", "codesign", "xdg-open", "systemctl", ...) to the program's path.
  std::map<std::string, std::string> toolPaths = {{"xdg-open", "/usr/bin/xdg-open"},
                                                  {"open", "/usr/bin/xdg-open"},
                                                  {"systemctl", "/usr/bin/systemctl"},
                                                  {"pkcheck", "/usr/bin/pkcheck"},
                                                  {"pkexec", "/usr/bin/pkexec"}};
  std::string trustAnchorFolder;
  std::vector<std::string> acceptedSignerOrganisations;
  std::string extraCaBundle;
  // The root helper's socket; its folder must belong to root and be writable by root only.
  std::string helperSocketPath = "/run/zelvo-installer-helper/helper.sock";
  // The two texts around the time in the install helper's handshake token. The installer and
  // the install helper must agree on them; they are never logged.
  std::string installHelperTokenPrefix;
  std::string installHelperTokenSuffix;
  // The file the keys of the machine-wide installer locks derive from; other installers of the
  // maker meet there.
  std::string lockKeyPath = "/tmp";
  // Where the fixed FIFO pair to another running installer lives.
  std::string otherInstallerPipeFolder = "/tmp";
  // The maker's services: base addresses, client ids and secrets, the sign-in intercept address,
  // by name ("identity.production", "identity.clientSecret", ...). A name that is absent keeps
  // its user's default; no secret has one.
  std::map<std::string, std::string> services;
};

// The settings in force. Thread safety: may be called from any thread; the file is read on the
// first call. The reference stays valid until the next SetPlatformSettingsForTesting or
// ResetPlatformSettingsForTesting.
const PlatformSettings& GetPlatformSettings();

// Why the settings file was not used (refused, malformed), naming the file, or empty; the
// defaults are then in force. Read it after GetPlatformSettings to log it.
std::string GetPlatformSettingsNote();

// `note` stands for the note of a settings file that was not used.
void SetPlatformSettingsForTesting(PlatformSettings settings, std::string note = {});
// Forgets any settings in force, so the next GetPlatformSettings reads the file again.
void ResetPlatformSettingsForTesting();

// The result of reading a settings file.
struct PlatformSettingsLoad {
  PlatformSettings settings;
  std::string note;  // empty when the file was used or is simply missing
};

// Parses "key = value" lines: blank lines and lines starting with "#" are skipped; keys are
// systemRoot, userHome, tool.<name>, trustAnchorFolder, acceptedSignerOrganisation (once per
// name), extraCaBundle, helperSocketPath, installHelperTokenPrefix, installHelperTokenSuffix,
// lockKeyPath, otherInstallerPipeFolder and service.<name> (any text); every path is absolute. Any other line makes the
// whole text invalid: the result is then empty and `error` names the line.
std::optional<PlatformSettings> ParsePlatformSettings(const std::string& text, std::string& error);

// Reads the file at `path`. A missing file gives the defaults without a note. With
// `requireRootOwned` (a root process) a file that is not a regular file owned by root, or that
// its group or others may write, is refused: the defaults are used and the note says why.
PlatformSettingsLoad LoadPlatformSettingsFile(const std::string& path, bool requireRootOwned);

// The text of a small settings-like file under the same rules (with `requireRootOwned` no link is
// followed either); false with a note on any refusal, false with an empty note when it is missing.
bool ReadSettingsFile(const std::string& path, bool requireRootOwned, std::string& text,
                      std::string& note);

}  // namespace platform

#endif  // PLATFORM_SETTINGS_PLATFORM_SETTINGS_H_
