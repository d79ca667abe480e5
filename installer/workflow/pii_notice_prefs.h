#ifndef INSTALLER_WORKFLOW_PII_NOTICE_PREFS_H_
#define INSTALLER_WORKFLOW_PII_NOTICE_PREFS_H_

#include <string>

class ApplicationContext;

// The privacy-notice preferences: a small XML file in the console user's Application Support
// folder ("Zelvo/PII/com.zelvo.pii.prefs") recording that the notice was shown, so that each
// user sees it once.
// Thread safety: no state; called from the workflow thread.

// The file's path; empty when the folder cannot be found.
std::string PIINoticePrefsPath();
// True when the file records piiNoticeShown "YES" (any case). A folder at the path is removed;
// a damaged file counts as not shown.
bool isPIINoticeShown();
// Writes the file anew with what the user saw.
void savePIINoticePrefs(ApplicationContext& context);

#endif  // INSTALLER_WORKFLOW_PII_NOTICE_PREFS_H_
