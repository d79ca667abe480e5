/*
 * Lays out the suite's folders under a given root and keeps the installed version in a small text
 * file. LayOutSuite goes through a table of programs, copying each from the payload or writing a
 * placeholder where one is required, then adds the library and the launch agent files. Files are
 * written under a temporary name and renamed into place. The version record is separate: laying
 * out the suite does not write it, so the caller must record the version itself.
 */
#include "standins/dorn/dorn_layout.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace dorn_standin {

namespace {

namespace fs = std::filesystem;

constexpr char kRecordFolder[] = "DORN";
constexpr char kRecordFile[] = "installed_version";
constexpr char kPackageName[] = "ZOVC";

// One row of the layout table. The same `payloadName` is looked up directly in the payload folder,
// while `path` and `bundle` are relative to the folder that `inDesktopCommon` selects.
struct Program {
  const char* payloadName;
  bool inDesktopCommon;  // else in the utility folder
  const char* path;      // below that folder
  const char* bundle;    // the bundle that holds it, for its Info.plist; empty for none
  bool required;         // the installer launches it, so something must be there
};

constexpr Program kPrograms[] = {
    {"Orvane", false, "ZOV/Orvane.app/Contents/MacOS/Orvane", "ZOV/Orvane.app", true},
    {"Zelvo Desktop Service", true,
     "ZDS/Zelvo Desktop Service.app/Contents/MacOS/Zelvo Desktop Service",
     "ZDS/Zelvo Desktop Service.app", false},
    {"TolvekWrapper.dylib", true, "KSD/TolvekWrapper.dylib", "", false},
    {"Zelvo Installer", true, "ElevationManager/Zelvo Installer", "", false},
};

// A shell script that succeeds at once, so launching the program works even when the payload does
// not carry it.
constexpr char kEmptyProgram[] = "#!/bin/sh\nexit 0\n";

// Writes beside the target and renames, so a reader finds the old file or the new one, never half
// of it. The inner block closes the stream, which flushes it, before the rename; the mode is set
// earlier too, so the final name does not appear with a default mode.
bool WriteText(const fs::path& path, const std::string& text, fs::perms mode) {
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  const fs::path temporary = path.string() + ".new";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    if (!(file << text)) return false;
  }
  fs::permissions(temporary, mode, error);
  fs::rename(temporary, path, error);
  return !error;
}

// Replaces the destination by rename instead of writing into it, so a process still running the
// old program keeps its own file. The result is executable, whatever the mode of the source.
bool CopyInto(const fs::path& source, const fs::path& destination) {
  std::error_code error;
  fs::create_directories(destination.parent_path(), error);
  const fs::path temporary = destination.string() + ".new";
  fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, error);
  if (error) return false;
  fs::permissions(temporary, fs::perms(0755), error);
  fs::rename(temporary, destination, error);
  return !error;
}

std::string InfoPlist(const std::string& executable, const std::string& version) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>CFBundleExecutable</key><string>" +
         executable + "</string><key>CFBundleShortVersionString</key><string>" + version +
         "</string><key>CFBundleVersion</key><string>" + version + "</string></dict></plist>\n";
}

// The desktop application's launch agent: the agent file names the user unit that starts the
// application at login.
constexpr char kAgentLabel[] = "com.zelvo.ZelvoOrvane";

// Three parent steps lead from "Library/Application Support/Zelvo/Zelvo Desktop Common" to
// "Library", so `desktopCommon` must have that depth and no trailing slash, which would use up one
// step.
bool LayOutLaunchAgent(const SuiteFolders& folders) {
  // Library/LaunchAgents beside Library/Application Support.
  const fs::path agents =
      fs::path(folders.desktopCommon).parent_path().parent_path().parent_path() / "LaunchAgents";
  const std::string application =
      (fs::path(folders.utility) / "ZOV/Orvane.app/Contents/MacOS/Orvane").string();
  const std::string agent =
      std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                  "<key>Label</key><string>") +
      kAgentLabel + "</string><key>ProgramArguments</key><array><string>" + application +
      "</string></array><key>RunAtLoad</key><true/></dict></plist>\n";
  // The quotes around the program are needed because its path contains spaces, at which systemd
  // would otherwise split the command.
  const std::string unit = "[Unit]\nDescription=Zelvo Orvane\n\n[Service]\nExecStart=\"" +
                           application + "\"\n\n[Install]\nWantedBy=default.target\n";
  return WriteText(agents / (std::string(kAgentLabel) + ".plist"), agent, fs::perms(0644)) &&
         WriteText(agents / (std::string(kAgentLabel) + ".service"), unit, fs::perms(0644));
}

std::string ReadAll(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

SuiteFolders SuiteFoldersUnder(const std::string& systemRoot) {
  return SuiteFolders{systemRoot + "/Applications/Utilities/Zelvo Orvane",
                      systemRoot + "/Library/Application Support/Zelvo/Zelvo Desktop Common"};
}

// Stops at the first failure and leaves what was already written in place. Running it again
// replaces those files.
bool LayOutSuite(const SuiteFolders& folders, const std::string& payload,
                 const std::string& ownLibrary, const std::string& version, std::string& error) {
  for (const Program& program : kPrograms) {
    const fs::path base = program.inDesktopCommon ? folders.desktopCommon : folders.utility;
    const fs::path source = fs::path(payload) / program.payloadName;
    const fs::path target = base / program.path;
    std::error_code ignored;
    bool written = false;
    // The check for an empty payload matters: joining an empty path with a name gives a relative
    // path, which would be looked up in the current folder.
    if (!payload.empty() && fs::is_regular_file(source, ignored)) {
      written = CopyInto(source, target);
    } else if (program.required) {
      written = WriteText(target, kEmptyProgram, fs::perms(0755));
    } else {
      // Skips the Info.plist as well, so no bundle is created around a program that is absent.
      continue;
    }
    if (!written) {
      error = "cannot write " + target.string();
      return false;
    }
    // The executable's name comes from the last part of the target path, "Orvane" for the first
    // row, so it matches the file just written.
    if (*program.bundle != '\0' &&
        !WriteText(base / program.bundle / "Contents/Info.plist",
                   InfoPlist(target.filename().string(), version), fs::perms(0644))) {
      error = "cannot write the Info.plist of " + std::string(program.bundle);
      return false;
    }
  }
  const fs::path core = fs::path(folders.desktopCommon) / "Core" / "ZelvoDORN.dylib";
  if (!ownLibrary.empty() && !CopyInto(ownLibrary, core)) {
    error = "cannot write " + core.string();
    return false;
  }
  std::error_code ignored;
  // CopyInto leaves files executable, so the library is set back to 0644 here. When no library was
  // given the file may not exist, and the error is ignored.
  fs::permissions(core, fs::perms(0644), ignored);
  if (!LayOutLaunchAgent(folders)) {
    error = "cannot write the desktop application's launch agent";
    return false;
  }
  return true;
}

// With no recorded version the result is still a well-formed document, holding an empty list.
std::string InstalledPackagesXml(const std::string& utilityFolder) {
  const std::string version = InstalledVersion(utilityFolder);
  std::string xml = "<package_installation_info>";
  if (!version.empty()) {
    xml += std::string("<installed_package_element><name>") + kPackageName + "</name><version>" +
           version + "</version></installed_package_element>";
  }
  return xml + "</package_installation_info>";
}

std::string InstalledVersion(const std::string& utilityFolder) {
  // A missing record reads as empty text, which callers take as "not installed". Trailing line
  // breaks are removed, so the "5.1\n" that RecordInstalledVersion writes comes back as "5.1".
  std::string text = ReadAll(fs::path(utilityFolder) / kRecordFolder / kRecordFile);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

bool RecordInstalledVersion(const std::string& utilityFolder, const std::string& version) {
  return WriteText(fs::path(utilityFolder) / kRecordFolder / kRecordFile, version + "\n",
                   fs::perms(0644));
}

}  // namespace dorn_standin
