/*
 * Talks to the privileged helper tool: checks that it answers, builds XML actions for it, sends
 * them and turns the outcome into a status and an XML reply. A launch passes from
 * launchProcessViaHelperTool through sendMessageToHelperTool, which marks the reply, to
 * sendMessageToHelperToolInternal, which does the exchange under lock_. Prompts, helper traffic
 * and privileged runs go through the platform::Elevation object, which can be replaced by a fake.
 * Callers obtain an AuthorizationRef first and pass it to blessHelper and executeWithPrivileges,
 * which read the status stored in it.
 */
#include "installer/ipc/helper_tool_communicator.h"

#include <cctype>
#include <optional>
#include <thread>

#include "foundation/files/file_utils.h"
#include "foundation/system/os_facts.h"
#include "foundation/xml/xml_parser.h"
#include "installer/log/installer_log.h"

namespace {

constexpr const char* kCategory = "HelperToolCommunicator";
// Stands in as the reply when none arrives, so callers that parse the reply get well-formed XML
// with a failed result.
constexpr const char* kNoReply = "<output><result>Fail</result></output>";
constexpr int kBlessTries = 6;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Adds one node named `kind` per entry, with a source and a destination child. It stops at the
// first failure and leaves the nodes already added, so the caller must discard the document.
bool AddCopies(XMLParser& parser, XMLNodeRef dependencies, const char* kind,
               const std::vector<HelperCopyEntry>& entries) {
  for (const auto& [source, destination] : entries) {
    XMLNodeRef entry = nullptr;
    if (!parser.addChildToNode(kind, "", dependencies, entry) ||
        !parser.addChildToNode("source", source, entry) ||
        !parser.addChildToNode("destination", destination, entry)) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Builds the createProcess action. Under actionArgs come cmdArgs with one cmdArg per argument in
// the given order, then processPath, waitForFinish and, if there is something to copy,
// dependencies. Any failed step gives an empty string rather than a partial action.
std::string BuildCreateProcessAction(const std::string& path,
                                     const std::vector<std::string>& arguments, bool waitForFinish,
                                     const std::vector<HelperCopyEntry>& files,
                                     const std::vector<HelperCopyEntry>& folders) {
  XMLParser parser;
  XMLNodeRef root = nullptr;
  XMLNodeRef actionArgs = nullptr;
  XMLNodeRef cmdArgs = nullptr;
  if (!parser.initWithXMLString("<action></action>") || !parser.getRootNode(root) ||
      !parser.addChildToNode("actionType", "createProcess", root) ||
      !parser.addChildToNode("actionArgs", "", root, actionArgs) ||
      !parser.addChildToNode("cmdArgs", "", actionArgs, cmdArgs)) {
    return "";
  }
  for (const std::string& argument : arguments) {
    if (!parser.addChildToNode("cmdArg", argument, cmdArgs)) return "";
  }
  // The flag is written as text because sendMessageToHelperToolInternal reads it back from the XML
  // to choose how long to wait.
  if (!parser.addChildToNode("processPath", path, actionArgs) ||
      !parser.addChildToNode("waitForFinish", waitForFinish ? "true" : "false", actionArgs)) {
    return "";
  }
  // The node is left out when both lists are empty, so a plain launch carries no dependencies at
  // all.
  if (!files.empty() || !folders.empty()) {
    XMLNodeRef dependencies = nullptr;
    if (!parser.addChildToNode("dependencies", "", actionArgs, dependencies) ||
        !AddCopies(parser, dependencies, "file", files) ||
        !AddCopies(parser, dependencies, "folder", folders)) {
      return "";
    }
  }
  std::string text;
  return parser.getXMLString(text) ? text : "";
}

HelperToolCommunicator& HelperToolCommunicator::sharedInstance() {
  // Built on first use with the default timings; the language makes this initialization happen
  // once even if several threads arrive together.
  static HelperToolCommunicator instance(std::make_unique<platform::SystemElevation>());
  return instance;
}

// Takes ownership of the elevation object, which lives as long as the communicator.
HelperToolCommunicator::HelperToolCommunicator(std::unique_ptr<platform::Elevation> elevation,
                                               HelperToolTimings timings)
    : elevation_(std::move(elevation)), timings_(timings) {}

// The status is both stored and returned: the return value serves the caller's immediate check,
// the stored one the later calls that receive the reference.
int HelperToolCommunicator::getAuthorizationRef(AuthorizationRef& authorization) {
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory, "Inside getAuthorizationRef");
  authorization.status = elevation_->Authorize();
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                 "Inside getAuthorizationRef. Return Status: %ld",
                 static_cast<long>(authorization.status));
  return authorization.status;
}

bool HelperToolCommunicator::isXPCSupported() {
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory, "Inside isXPCSupported");
  OSVersion version;
  GetCurrentOSVersion(version);
  // The minor number counts only for major 10. So 10.7 is refused and 10.8 accepted, while 11.0 is
  // accepted although its minor number is below 8.
  if (version.major > 10 || (version.major == 10 && version.minor >= 8)) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelTrace, kCategory,
                   "Inside isXPCSupported. XPC is supported on current OS.");
    return true;
  }
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                 "Inside isXPCSupported. XPC is not supported on current OS.");
  return false;
}

// Returns true at the first try that finds the helper answering. An unsupported system fails at
// once, without a try or a pause.
bool HelperToolCommunicator::blessHelper(const AuthorizationRef& authorization) {
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory, "Inside blessHelper");
  if (!isXPCSupported()) return false;
  // The helper is installed with the system's packages; what is left to do here is to find it
  // in place and answering, with the same patience the installer always had.
  for (int attempt = 0; attempt < kBlessTries; ++attempt) {
    // The status is tested first, so without authorization the helper is not contacted. That
    // status cannot change inside the loop, and the call then ends in false after the same pauses.
    if (authorization.status == platform::kAuthorizationSuccess &&
        elevation_->IsHelperAnswering()) {
      LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                     "Inside blessHelper | SMJobBlessHelper blessed successfully");
      return true;
    }
    // The pause follows the last try too, so a failing call takes six pauses in addition to the
    // checks. It blocks the calling thread.
    std::this_thread::sleep_for(timings_.blessRetryPause);
  }
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                 "Inside blessHelper | Error in blessing SMJobBlessHelper");
  // The stored status tells the two causes apart: with authorization the helper was at fault,
  // without it the helper was not asked.
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory, "Inside blessHelper | Error: %s",
                 authorization.status == platform::kAuthorizationSuccess
                     ? "the helper tool is not installed or does not answer"
                     : "no administrator authorization");
  return false;
}

// Joins the building and the sending of an action and logs both ends. The status is passed on
// unchanged; `reply` holds XML for the caller to read even when no answer came.
int HelperToolCommunicator::launchProcessViaHelperTool(const std::string& path,
                                                       const std::vector<std::string>& arguments,
                                                       bool waitForFinish, std::string& reply,
                                                       const std::vector<HelperCopyEntry>& files,
                                                       const std::vector<HelperCopyEntry>& folders) {
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                 "Method Entry: launchProcessViaHelperTool path = %s", path.c_str());
  const std::string action =
      BuildCreateProcessAction(path, arguments, waitForFinish, files, folders);
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                 "launchProcessViaHelperTool request: %s", action.c_str());
  const int status = sendMessageToHelperTool(action, reply);
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                 "launchProcessViaHelperTool status: %d reply: %s", status, reply.c_str());
  return status;
}

int HelperToolCommunicator::sendMessageToHelperTool(const std::string& actionXml,
                                                    std::string& reply) {
  const int status = sendMessageToHelperToolInternal(kHelperToolLabel, actionXml, reply);
  XMLParser parser;
  XMLNodeRef root = nullptr;
  std::string annotated;
  // The reply is replaced only if every step succeeds; one that is not well-formed XML reaches the
  // caller as it was received.
  if (parser.initWithXMLString(reply) && parser.getRootNode(root) &&
      parser.addChildToNode("usedFallback", "false", root) && parser.getXMLString(annotated)) {
    reply = annotated;
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelTrace, kCategory,
                   "Inside sendMessageToHelperTool. Response XML: %s", reply.c_str());
  }
  return status;
}

// Performs one exchange and maps it to a status. Transport outcomes have their own codes, and
// kStatusFailed covers a reply that came but did not report exactly "Success".
int HelperToolCommunicator::sendMessageToHelperToolInternal(const std::string& serviceName,
                                                            const std::string& actionXml,
                                                            std::string& reply) {
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                 "Method Entry: sendMessageToHelperToolInternal inactionXML = %s with helper %s",
                 actionXml.c_str(), serviceName.c_str());
  // Held until return, so exchanges on one communicator run one after another. A caller may wait
  // here for as long as another's request takes.
  NamedLockGuard guard(lock_);
  int status = kStatusFailed;
  reply = kNoReply;

  std::optional<std::chrono::milliseconds> wait = timings_.replyWait;
  XMLParser action;
  std::string waitForFinish;
  // The limit is dropped only when the action parses and says true in any letter case. An action
  // without the value, or one that cannot be parsed, keeps replyWait.
  if (action.initWithXMLString(actionXml) &&
      action.stringValueForXQuery("/action/actionArgs/waitForFinish", waitForFinish) &&
      Lower(waitForFinish) == "true") {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelTrace, kCategory,
                   "sendMessageToHelperToolInternal: waitforfinish is true");
    // A child whose end is awaited may run for any length of time, so replyWait would report a
    // timeout for a process still at work.
    wait.reset();
  }

  const platform::HelperExchange exchange = elevation_->SendToHelper(actionXml, wait);
  switch (exchange.status) {
    case platform::HelperExchangeStatus::kNoConnection:
      LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                     "sendMessageToHelperToolInternal failed!");
      return kStatusNoConnection;
    case platform::HelperExchangeStatus::kTransportError:
      LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                     "sendMessageToHelperToolInternal ERROR %s:%d",
                     "the connection to the helper tool broke off", kStatusConnectionError);
      LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                     "connection with helper tool invalidated");
      return kStatusConnectionError;
    case platform::HelperExchangeStatus::kTimedOut:
      LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                     "sendMessageToHelperToolInternal: Wait Timed Out");
      return kStatusTimedOut;
    case platform::HelperExchangeStatus::kReplied:
      break;
  }
  // From here the caller gets the helper's own text, even if it is malformed or reports a failure.
  reply = exchange.reply;
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelTrace, kCategory,
                 "sendMessageToHelperToolInternal: Response %s!!", reply.c_str());
  XMLParser parsed;
  std::string result;
  if (!parsed.initWithXMLString(reply)) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelError, kCategory,
                   "sendMessageToHelperToolInternal initWithXMLString failed for string %s",
                   reply.c_str());
  } else if (parsed.stringValueForXQuery("/output/result", result) && result == "Success") {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelTrace, kCategory,
                   "sendMessageToHelperToolInternal: Success!!");
    status = kStatusSuccess;
  }
  return status;
}

// Asks the running helper to start the installed Orvane Installer with --mode=blessHelper. It
// returns 2 if the system is too old and 4 on each other path, so 4 does not tell whether a launch
// took place or worked.
int HelperToolCommunicator::reBlessHelperToolUsingWUR() {
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                 "Inside reBlessHelperToolUsingWUR");
  if (!isXPCSupported()) return 2;
  // Where no helper tool runs there is nothing to renew, and nothing has failed.
  if (!elevation_->IsHelperAnswering()) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                   "Inside reBlessHelperToolUsingWUR. No helper tool answers; nothing to renew.");
    return 4;
  }
  std::string path;
  if (!FileUtils::GetFolderPath(FOLDER_ORVANE_UTILITY, path)) return 4;
  FileUtils::AppendPathComponent(path, "Utils");
  FileUtils::AppendPathComponent(path, "Orvane Installer.app");
  // Appended as plain text with its own leading slash, since it names the executable inside the
  // bundle rather than one more component.
  path += "/Contents/MacOS/Install";
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelTrace, kCategory,
                 "Inside reBlessHelperToolUsingWUR. Launching executable from path: %s",
                 path.c_str());
  std::string reply;
  // The status is dropped and the reply only logged; waitForFinish is false, so the started
  // process is not waited for.
  launchProcessViaHelperTool(path, {"--mode=blessHelper"}, false, reply, {}, {});
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelTrace, kCategory,
                 "Inside reBlessHelperToolUsingWUR. Response XML: %s", reply.c_str());
  return 4;
}

// Without authorization nothing is run and the stored status comes back, so a caller sees one kind
// of status code whether the prompt or the run failed.
int HelperToolCommunicator::executeWithPrivileges(const AuthorizationRef& authorization,
                                                  const std::string& path,
                                                  const std::vector<std::string>& arguments) {
  if (authorization.status != platform::kAuthorizationSuccess) return authorization.status;
  return elevation_->RunWithPrivileges(path, arguments);
}
