/*
 * Builds the header of a new log from facts about the system and merges later updates into a
 * stored header. Entries are an ordered list of key and value pairs whose keys carry their own ":
 * " ending.
 */
#include "foundation/logging/log_file_header.h"

#include <algorithm>
#include <cstdint>

#include "foundation/files/file_utils.h"
#include "foundation/system/os_facts.h"
#include "foundation/text/locale_utils.h"

namespace tarvo {
namespace {

// The short version of ZOV/Orvane.app in the suite's utility folder; empty when unreadable.
std::string InstalledSuiteVersion() {
  std::string path;
  std::string version;
  if (!FileUtils::GetFolderPath(FOLDER_ORVANE_UTILITY, path) ||
      !FileUtils::AppendPathComponent(path, "ZOV/Orvane.app") ||
      !FileUtils::GetBundleShortVersion(path, version)) {
    return "";
  }
  return version;
}

}  // namespace

LogFileHeader DefaultLogFileHeader() {
  LogFileHeader header;
  header.firstLine = std::string(78, '*');
  header.lastLine = header.firstLine;
  // This entry and the bitness are left out when their lookup fails; locale, OS name and OS
  // version are added whatever their lookups return.
  if (const std::string version = InstalledSuiteVersion(); !version.empty()) {
    header.entries.emplace_back("ZOV Version: ", version);
  }
  int32_t bitness = 0;
  if (GetCurrentOSBitness(bitness)) header.entries.emplace_back("Bit: ", std::to_string(bitness));
  std::string locale;
  GetPreferredLocale(locale);
  header.entries.emplace_back("OS Locale: ", locale);
  OSVersion version;
  GetCurrentOSVersion(version);
  std::string name, versionText;
  GetCurrentOSName(version, name);
  GetOSVersionStringFromOSVersion(version, versionText);
  header.entries.emplace_back("OS Name: ", name);
  header.entries.emplace_back("OS Version: ", versionText);
  return header;
}

void UpdateLogFileHeader(LogFileHeader& stored, const LogFileHeader& update) {
  if (!update.firstLine.empty()) stored.firstLine = update.firstLine;
  for (const auto& [key, value] : update.entries) {
    // Keys must match exactly, ending included. Updating "Bit: " from 64 to 32 changes the value
    // in its old place, while an unknown key goes to the end. If an update repeats a key, its last
    // value wins; an empty value also replaces the stored one.
    auto found = std::find_if(stored.entries.begin(), stored.entries.end(),
                              [&key = key](const auto& entry) { return entry.first == key; });
    if (found != stored.entries.end()) {
      found->second = value;
    } else {
      stored.entries.emplace_back(key, value);
    }
  }
  if (!update.lastLine.empty()) stored.lastLine = update.lastLine;
}

}  // namespace tarvo
