/*
 * Keeps the per-user record of the privacy notice as keyed property elements in one XML file. The
 * reader and the writer build the same path, and both delete a folder that sits there. The reader
 * answers false for whatever it cannot find or parse, so a doubtful record leads to the notice
 * being shown again. The writer removes what was there and builds the document in memory before it
 * writes the file.
 */
#include "installer/workflow/pii_notice_prefs.h"

#include <time.h>

#include "foundation/files/file_utils.h"
#include "foundation/text/string_utils.h"
#include "foundation/xml/xml_parser.h"
#include "installer/app/application_context.h"
#include "installer/log/installer_log.h"
#include "installer/workflow/neighbours/user_profile.h"
#include "installer/workflow/neighbours/view_mediator.h"

namespace {

constexpr char kCategory[] = "PIINoticePrefs";

// Local time such as "2031-04-09 08:05:00": 19 characters and a terminator, which fit the 32-byte
// buffer. An empty string when the time cannot be converted.
std::string LocalTimestamp() {
  const time_t now = time(nullptr);
  struct tm local {};
  char text[32] = {};
  if (localtime_r(&now, &local) == nullptr) return "";
  strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace

std::string PIINoticePrefsPath() {
  std::string path;
  if (!FileUtils::GetFolderPath(FOLDER_USER_APP_SUPPORT, path)) return "";
  return path + "/Zelvo/PII/com.zelvo.pii.prefs";
}

bool isPIINoticeShown() {
  const std::string path = PIINoticePrefsPath();
  bool isFolder = false;
  if (path.empty() || !FileUtils::PathExistsWithFolderFlag(path, isFolder)) return false;
  if (isFolder) {
    DeleteDirectory(path, true, nullptr, false, true);
    return false;
  }
  XMLParser parser;
  std::string shown;
  // The query picks the property by its key attribute. A file that does not parse and a file
  // without that property end in the same answer.
  if (!parser.initWithXMLPath(path) ||
      !parser.stringValueForXQuery("/prefs/property[@key='piiNoticeShown']", shown)) {
    return false;
  }
  return ToUpperCase(shown) == "YES";
}

void savePIINoticePrefs(ApplicationContext& context) {
  const std::string path = PIINoticePrefsPath();
  if (path.empty()) return;
  bool isFolder = false;
  // Parent folders are made when nothing exists at the path; an existing entry implies that its
  // parent exists.
  if (!FileUtils::PathExistsWithFolderFlag(path, isFolder)) {
    std::string parent = path;
    FileUtils::GetParentFolderPath(parent);
    FileUtils::CreateConsoleUserFolders(parent);
  } else if (isFolder) {
    DeleteDirectory(path, true, nullptr, false, true);
  } else {
    FileUtils::DeleteFile(path);
  }
  IViewMediator* view = context.viewMediator();
  const std::pair<const char*, std::string> properties[] = {
      {"piiNoticeShown", "YES"},
      {"piiNoticeVersion", "2.0"},
      {"timestamp", LocalTimestamp()},
      {"zelvoID", context.userProfile().email()},
      {"userGuid", context.userProfile().userId()},
      {"locale", context.locale},
      {"consentButtonLabel", view != nullptr ? view->getLocalizedString("ovi.common.continue") : ""},
  };
  XMLParser parser;
  XMLNodeRef root = nullptr;
  bool built = parser.initWithXMLString("<prefs/>") && parser.getRootNode(root);
  // A failed step leaves built false, and the short-circuit then skips the remaining calls, so a
  // root or node that was not obtained is never used.
  for (const auto& [key, value] : properties) {
    XMLNodeRef node = nullptr;
    built = built && parser.addChildToNode("property", value, root, node) &&
            parser.addAttributeToNode(node, "key", key);
  }
  std::string text;
  // A failure is logged and not reported to the caller.
  if (!built || !parser.getXMLString(text) ||
      !FileUtils::CreateFileWithContentAtPath(path, text, nullptr, false)) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "Save PII failed - File: %s", path.c_str());
  }
}
