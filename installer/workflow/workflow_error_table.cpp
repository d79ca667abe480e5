/*
 * Turns an installer error code into the localisation keys of its alert. A code is searched for in
 * a constant table, and one that no row lists falls through to the network variant or the generic
 * message. Two further functions build the variants that the caller picks after checking the
 * machine. Message and title keys come out with the common prefix, fix keys without it.
 */
#include "installer/workflow/workflow_error_table.h"

#include <algorithm>
#include <initializer_list>

namespace {

constexpr char kKeyPrefix[] = "ovi.error.";

// The lists refer to their elements and do not own them. Rows of the constant table stay valid for
// the whole run; a copy of a temporary row would not.
struct ErrorRow {
  std::initializer_list<int32_t> codes;
  const char* message;
  const char* title;  // "" for none
  std::initializer_list<const char*> fixes;
};

// Keys without their "ovi.error." prefix. Code 206 and the temp-folder variant of 1 and 81 are
// chosen by a check when the error is reported; 212 with a retry is the proxy prompt instead.
const ErrorRow kErrorRows[] = {
    {{1}, "init.generic", "info.generic.title", {}},
    {{4, 72, 73}, "download.failedZKV", "", {}},
    {{21}, "init.compatibility.generic", "", {}},
    {{22}, "init.caseSensitiveVolume", "", {}},
    {{23}, "install.lowDiskSpace", "", {}},
    {{24}, "install.adminPrivilege", "", {}},
    {{25}, "install.invalidArchitecture.mac", "product.noProgress.title", {}},
    {{41, 47}, "install.fileAccess", "", {}},
    {{42, 45, 46, 48, 49},
     "install.fileExtraction",
     "info.generic.title",
     {"disableAntivirus", "quitAndRestart"}},
    {{43}, "install.fileCopy", "", {}},
    {{44}, "install.fileCreate", "", {}},
    {{50, 61, 62, 63, 64}, "install.fileBackup", "info.generic.title", {}},
    {{71}, "init.networkPath", "", {}},
    {{81},
     "init.anotherInstallerRunning",
     "anotherInstallerRunning.title",
     {"mac.openActivityMonitor", "restartMachine"}},
    {{82, 83}, "install.qrmRunning", "", {}},
    {{84, 85}, "install.notifierRunning", "", {}},
    {{86}, "install.ovdRunning", "", {}},
    {{87},
     "init.anotherMSIRunning",
     "init.anotherMSIRunning.title",
     {"mac.openActivityMonitor", "restartMachine"}},
    {{88}, "install.browserPluginLoaded", "", {}},
    {{201}, "install.downloadStatus", "info.generic.title", {}},
    {{202}, "download.extraction", "", {}},
    {{203, 214}, "download.failedZKV", "", {}},
    {{204}, "download.fileAccess", "", {}},
    {{205}, "download.validation", "", {}},
    {{207}, "download.serverUnresponsive", "", {}},
    {{208}, "download.lowDiskSpace", "", {}},
    {{209}, "download.permision", "", {}},
    {{210, 211, 213}, "download.generic", "", {}},
    {{212}, "download.proxy", "", {}},
};

// Empty text stays empty, so a row without a title yields no title key instead of the bare prefix.
std::string Key(const char* rest) {
  return *rest == '\0' ? std::string() : kKeyPrefix + std::string(rest);
}

}  // namespace

WorkflowErrorKeys LookupWorkflowErrorKeys(int32_t code) {
  for (const ErrorRow& row : kErrorRows) {
    // The first row that lists the code wins, and no code stands in two rows. For example, 73 is
    // found in the second row and gives "ovi.error.download.failedZKV" with no title and no fixes.
    if (std::find(row.codes.begin(), row.codes.end(), code) == row.codes.end()) continue;
    WorkflowErrorKeys keys{Key(row.message), Key(row.title), {}};
    keys.fixKeys.assign(row.fixes.begin(), row.fixes.end());
    return keys;
  }
  // No row lists 206. Without a check to go by, this lookup answers as if there were no network.
  if (code == 206) return NetworkErrorKeys(false);
  return WorkflowErrorKeys{Key("generic"), "", {}};
}

WorkflowErrorKeys TmpFolderErrorKeys() {
  return WorkflowErrorKeys{Key("install.fileExtraction"),
                           Key("info.generic.title"),
                           {"runDiskUtility", "restartMachine"}};
}

WorkflowErrorKeys NetworkErrorKeys(bool serverUnreachable) {
  const std::string message =
      Key(serverUnreachable ? "generic.serverUnreachable" : "generic.networkUnavailable");
  // The title key is derived from the message key, as in
  // "ovi.error.generic.networkUnavailable.title", so both variants need a text under each of the
  // two keys.
  WorkflowErrorKeys keys{message, message + ".title", {}};
  if (serverUnreachable) {
    keys.fixKeys = {"checkFirewall", "disableAntivirus"};
  } else {
    keys.fixKeys = {"checkNetwork"};
  }
  return keys;
}
