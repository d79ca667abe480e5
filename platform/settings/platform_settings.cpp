/*
 * Reads the "key = value" settings file of the running bundle and keeps the result for the whole
 * process. GetPlatformSettings loads on first use: the bundle path gives the file path,
 * ReadSettingsFile checks and reads the file, ParsePlatformSettings turns the text into settings,
 * and both the settings and a note on any refusal are stored under one mutex. A file is taken
 * whole or not at all, so a refused or malformed one leaves the defaults in force.
 */
#include "platform/settings/platform_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>

#include "platform/files/file_io.h"
#include "platform/files/scoped_fd.h"
#include "platform/settings/running_bundle.h"

namespace platform {
namespace {

constexpr const char kSettingsFileName[] = "platform-settings.conf";
// Applied twice: to the size fstat reports, and again as the limit of the read itself, since a
// file can grow in between.
constexpr size_t kMaxSettingsFileSize = 64 * 1024;

// A null settings pointer means nothing has been loaded yet. The mutex guards both the pointer and
// the note, so the two are replaced together.
struct SettingsState {
  std::mutex mutex;
  std::unique_ptr<PlatformSettings> settings;
  std::string note;
};

SettingsState& State() {
  static SettingsState state;
  return state;
}

// Newlines are already taken off by getline; stripping "\r" as well lets files with Windows line
// ends parse.
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

bool IsAbsolute(const std::string& path) {
  return !path.empty() && path[0] == '/';
}

// Stores one key's value; false for an unknown key or a path that is not absolute.
bool Apply(PlatformSettings& settings, const std::string& key, const std::string& value) {
  static const std::string kToolPrefix = "tool.";
  static const std::string kServicePrefix = "service.";
  // Must come before the path check below, because service values are free text and may be empty.
  // The size test refuses a bare "service." without a name; it falls through and ends as an
  // unknown key.
  if (key.size() > kServicePrefix.size() && key.starts_with(kServicePrefix)) {
    settings.services[key.substr(kServicePrefix.size())] = value;
    return true;
  }
  if (key == "acceptedSignerOrganisation") {
    if (value.empty()) return false;
    // Repeated lines add up here, while a repeated path or token key replaces the earlier value.
    settings.acceptedSignerOrganisations.push_back(value);
    return true;
  }
  if (key == "installHelperTokenPrefix") {
    settings.installHelperTokenPrefix = value;
    return true;
  }
  if (key == "installHelperTokenSuffix") {
    settings.installHelperTokenSuffix = value;
    return true;
  }
  // Every other setting is a path; an empty value keeps a path setting empty.
  if (!value.empty() && !IsAbsolute(value)) return false;
  if (key == "systemRoot") {
    if (value.empty()) return false;
    settings.systemRoot = value;
  } else if (key == "userHome") {
    settings.userHome = value;
  } else if (key == "trustAnchorFolder") {
    settings.trustAnchorFolder = value;
  } else if (key == "extraCaBundle") {
    settings.extraCaBundle = value;
  } else if (key == "helperSocketPath") {
    if (value.empty()) return false;
    settings.helperSocketPath = value;
  } else if (key == "lockKeyPath" || key == "otherInstallerPipeFolder") {
    if (value.empty()) return false;
    (key == "lockKeyPath" ? settings.lockKeyPath : settings.otherInstallerPipeFolder) = value;
  } else if (key.size() > kToolPrefix.size() && key.compare(0, kToolPrefix.size(), kToolPrefix) == 0) {
    if (value.empty()) return false;
    settings.toolPaths[key.substr(kToolPrefix.size())] = value;
  } else {
    return false;
  }
  return true;
}


// Outside a bundle this gives the defaults and an empty note, the same result as a missing file.
// The ownership rules apply when the effective user is root.
PlatformSettingsLoad LoadFromRunningBundle() {
  const std::string bundle = RunningBundlePath();
  if (bundle.empty()) return {};
  return LoadPlatformSettingsFile(bundle + "/Contents/Resources/" + kSettingsFileName,
                                  geteuid() == 0);
}

}  // namespace

bool ReadSettingsFile(const std::string& path, bool requireRootOwned, std::string& text,
                      std::string& note) {
  // Without blocking: a FIFO or a device at the path must not hold the program.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (requireRootOwned ? O_NOFOLLOW : 0);
  const ScopedFd file(open(path.c_str(), flags));
  if (!file.IsValid()) {
    // With O_NOFOLLOW a link as the last path component makes open fail with ELOOP. ENOENT falls
    // through both branches and leaves the note untouched, which is how callers tell a missing
    // file from a refused one.
    if (errno == ELOOP && requireRootOwned) {
      note = path + ": refused, a root process does not follow a link to its settings file";
    } else if (errno != ENOENT) {
      note = path + ": cannot be opened: " + std::strerror(errno);
    }
    return false;
  }
  const int fd = file.Get();
  struct stat status {};
  // The checks use the open descriptor, not the path, so they describe the very file that is read
  // even if the path is replaced meanwhile.
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    note = path + ": not a regular file";
    return false;
  }
  // Mode 0664 has the group write bit 0020 set and is refused; 0644 passes when the owner is uid
  // 0.
  if (requireRootOwned && (status.st_uid != 0 || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    note = path + ": refused, owned by uid " + std::to_string(status.st_uid) + " with mode " +
           mode + ": a root process only reads a settings file that only root can write";
    return false;
  }
  if (static_cast<size_t>(status.st_size) > kMaxSettingsFileSize) {
    note = path + ": too large";
    return false;
  }
  switch (ReadWholeDescriptor(fd, kMaxSettingsFileSize, text)) {
    case FileReadStatus::kOk:
      return true;
    case FileReadStatus::kTooLarge:
      note = path + ": too large";
      return false;
    default:
      note = path + ": cannot be read: " + std::strerror(errno);
      return false;
  }
}

std::optional<PlatformSettings> ParsePlatformSettings(const std::string& text, std::string& error) {
  PlatformSettings settings;
  // Starts empty so that the map holds just what the file names. The emplace after the loop adds
  // the missing defaults and leaves existing entries alone, so a path from the file wins.
  settings.toolPaths.clear();
  const PlatformSettings defaults;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    // Blank and comment lines count too, so the number in the error matches the line in the file.
    ++number;
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    // Splits at the first "=", so a value may contain more of them: "service.x = a=b" gives the
    // value "a=b". A line without "=" gets an empty key and is refused like one that starts with
    // "=".
    const size_t equals = trimmed.find('=');
    const std::string key = equals == std::string::npos ? "" : Trim(trimmed.substr(0, equals));
    const std::string value = equals == std::string::npos ? "" : Trim(trimmed.substr(equals + 1));
    if (key.empty() || !Apply(settings, key, value)) {
      error = "line " + std::to_string(number) + " is not a valid setting: " + trimmed;
      return std::nullopt;
    }
  }
  // Tools the file does not name keep their default paths.
  for (const auto& [name, path] : defaults.toolPaths) settings.toolPaths.emplace(name, path);
  return settings;
}

PlatformSettingsLoad LoadPlatformSettingsFile(const std::string& path, bool requireRootOwned) {
  PlatformSettingsLoad load;
  std::string text;
  if (!ReadSettingsFile(path, requireRootOwned, text, load.note)) {
    return load;
  }
  std::string error;
  std::optional<PlatformSettings> parsed = ParsePlatformSettings(text, error);
  // load.settings has not been touched yet, so returning here hands out the defaults, not the
  // lines that parsed before the bad one.
  if (!parsed) {
    load.note = path + ": " + error;
    return load;
  }
  load.settings = std::move(*parsed);
  return load;
}

const PlatformSettings& GetPlatformSettings() {
  SettingsState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  // Loading happens under the lock, so threads that arrive together wait for one read. A failed
  // load is stored as well, as defaults with a note, and is not tried again on later calls.
  if (!state.settings) {
    PlatformSettingsLoad load = LoadFromRunningBundle();
    state.settings = std::make_unique<PlatformSettings>(std::move(load.settings));
    state.note = std::move(load.note);
  }
  return *state.settings;
}

// Does not trigger a load: before the first GetPlatformSettings the note is empty whatever the
// file holds.
std::string GetPlatformSettingsNote() {
  SettingsState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.note;
}

void SetPlatformSettingsForTesting(PlatformSettings settings, std::string note) {
  SettingsState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  // Replaces the object, so references handed out earlier dangle. With the pointer set, later
  // calls no longer look for the file.
  state.settings = std::make_unique<PlatformSettings>(std::move(settings));
  state.note = std::move(note);
}

void ResetPlatformSettingsForTesting() {
  SettingsState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.settings.reset();
  state.note.clear();
}

}  // namespace platform
