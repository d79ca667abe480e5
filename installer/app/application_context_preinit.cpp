/*
 * Carries out the first start-up step of the installer's context. preInitialize settles the roles
 * from the command line, then builds the configuration in layers: the bundle's config.xml, the
 * embedded payload, the signed file and last the environment argument. Only then does it start the
 * user profile, read the settings of a desktop-application run and start the ingest wrapper, which
 * need the finished configuration or the detected layout. It returns false early when config.xml
 * does not load or an unattended run is refused.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>

#include "foundation/files/file_utils.h"
#include "foundation/text/locale_utils.h"
#include "foundation/text/string_utils.h"
#include "installer/app/application_context.h"
#include "installer/app/context_log.h"
#include "installer/log/installer_log.h"
#include "platform/bundle/bundle.h"
#include "platform/files/scoped_fd.h"

namespace {

constexpr char kCategory[] = "ApplicationContext";

template <typename... Args>
void Log(tarvo::LogLevel level, const char* format, Args... args) {
  LogToInstaller(InstallerLogHook, level, kCategory, format, args...);
}

std::string NewGuid() {
  std::string guid;
  StringUtils::utilCreateGUID(guid);
  return guid;
}

// The bundle's config.xml; empty when it is missing or cannot be read.
std::string ReadBundleConfig(const std::string& bundlePath) {
  const std::optional<platform::Bundle> bundle = platform::Bundle::Open(bundlePath);
  if (!bundle) return "";
  const std::string path = bundle->pathForResource("config", "xml");
  std::string text;
  if (path.empty() || !FileUtils::ReadFileContent(path, text)) return "";
  return text;
}

bool IsFolder(const std::string& path) {
  bool isFolder = false;
  return FileUtils::PathExistsWithFolderFlag(path, isFolder) && isFolder;
}

bool IsFile(const std::string& path) {
  bool isFolder = false;
  return FileUtils::PathExistsWithFolderFlag(path, isFolder) && !isFolder;
}

// Sends the reason to the log and to standard output, where a calling script can read it, and sets
// failed, which makes preInitialize return false.
void SayWhyNoSilentRun(const std::string& reason, bool& failed) {
  Log(tarvo::kLogLevelError, "%s", reason.c_str());
  std::cout << reason << std::endl;
  failed = true;
}

bool KnownFolderExists(FolderId id) {
  std::string path;
  return FileUtils::GetFolderPath(id, path) && FileUtils::PathExists(path);
}

}  // namespace

bool ApplicationContext::preInitialize(int argc, const char* const* argv) {
  Log(tarvo::kLogLevelDebug, "Pre initializing the application");
  commandLineParser.parseCommandLine(argc, argv);
  isChildProcess = commandLineParser.hasArgument("pipename");
  isCleanupChild =
      commandLineParser.hasArgument("parentPID") && commandLineParser.hasArgument("volumeName");
  // Runs before the TEST product can force isAdmin on, so a test run without root leaves the caps
  // file alone.
  if (isAdmin) touchCapsFile();
  setInstallHelperPipeName(NewGuid());
  commandLineParser.getArgumentValue("workflowId", workflowId);
  commandLineParser.getArgumentValue("wurInstallerWorkflowID", wurInstallerWorkflowID);

  GetPreferredLocale(locale);
  commandLineParser.getArgumentValue("locale", locale);
  Log(tarvo::kLogLevelTrace, "OS locale set to: %s", locale.c_str());
  Log(tarvo::kLogLevelDebug, "Extracting config xml");
  const std::string configText = ReadBundleConfig(bundlePath_);
  Log(tarvo::kLogLevelDebug, "Config xml extracted");
  if (!configXml.loadConfigXml(configText)) {
    LogContextTagged(tarvo::kLogLevelError, "InitError", "Failed to initialize config xml");
    return false;
  }

  // Decided before the overlays, so a payload cannot undo the test workflow.
  const std::string productCode = configXml.getSapCode();
  // isAdmin is forced on here, so the root check of a silent run further down passes for this
  // product even in a process without root.
  if (productCode == "TEST") {
    isTestWorkflow = true;
    Log(tarvo::kLogLevelTrace, "Entering test workflow");
    isAdmin = true;
  }

  Log(tarvo::kLogLevelDebug, "Extracting embedded data");
  std::string payload;
  // A payload that is absent, empty or cannot be applied is only logged, and the start goes on.
  if (!getEmbeddedData(payload)) {
    Log(tarvo::kLogLevelInfo, "Embedded json data not found in the binary");
  } else if (payload.empty()) {
    Log(tarvo::kLogLevelInfo, "Empty embedded data found in the binary");
  } else {
    Log(tarvo::kLogLevelDebug, "Found embedded data");
    if (configXml.applyEmbeddedJson(payload, platform == "macarm64")) {
      Log(tarvo::kLogLevelDebug, "Embedded Json contextParams : %s",
          configXml.getContextParams().c_str());
    } else {
      LogContextTagged(tarvo::kLogLevelWarn, "InitError",
                       "Failed to initialize with embedded json data");
    }
  }
  Log(tarvo::kLogLevelDebug, "Parsing configuration xml");
  applySignedConfiguration();
  Log(tarvo::kLogLevelDebug, "Configuration xml parsed");

  std::string environment;
  // Set after the payload and the signed file, so that the argument wins over both, and before the
  // user profile, which is started with the result.
  if (commandLineParser.getArgumentValue("environment", environment)) {
    configXml.setEnvironment(environment);
  }
  if (!isChildProcess) userProfile_->initialize(configXml.getEnvironment());

  setIsEDTWorkflow("false");
  std::string session = NewGuid();
  ReplaceAllOccurrences(session, "{", "");
  ReplaceAllOccurrences(session, "}", "");
  setSessionId(session);

  bool esdLayout = false;
  // esdLayout stays false and esdProductsFolder empty unless this call finds an ESD layout, so the
  // two calls that use them must come after it. A failed read returns before the ingest wrapper is
  // initialised.
  if (configXml.isOVDOnly()) {
    bool failed = false;
    readDesktopAppOnlySettings(productCode, esdLayout, failed);
    if (failed) return false;
  }
  desktopSuite_->asyncProductInstallManager().setProductsFolder(esdProductsFolder);
  ingestWrapper_->initialize(esdLayout);
  Log(tarvo::kLogLevelInfo, "Application pre initialized successfully.");
  return true;
}

void ApplicationContext::readDesktopAppOnlySettings(const std::string& productCode, bool& esdLayout,
                                                    bool& failed) {
  if (commandLineParser.hasArgument("edtWorkFlow")) setIsEDTWorkflow("true");

  // Either folder is enough to count the run as an update. The install mode set here is
  // provisional: with an ESD layout the end of the method replaces it with MQT or ESD-Update.
  const bool update =
      KnownFolderExists(FOLDER_ORVANE_UTILITY) || KnownFolderExists(FOLDER_ZELVO_DESKTOP_COMMON);
  if (update) {
    etsWrapper_->setInstallMode("Update");
    ingestWrapper_->setUpdateMode(true);
    std::string version;
    if (getInstalledApplicationVersion(version)) {
      etsWrapper_->setInstalledVersion(version);
      ingestWrapper_->setInstalledVersion(version);
    }
  }

  std::string bundleParent = bundlePath_;
  FileUtils::GetParentFolderPath(bundleParent);
  std::string base = bundleParent;
  std::string sourcePath;
  // For a bundle at /Volumes/Setup/Install.app the layout is looked for in /Volumes/Setup. In the
  // child a sourcePath argument moves the packages and products folders elsewhere, while the
  // library is still looked for beside the child's own bundle.
  if (isChildProcess && commandLineParser.getArgumentValue("sourcePath", sourcePath) &&
      !sourcePath.empty()) {
    base = sourcePath;
  }
  const std::string packagesFolder = base + "/packages";
  const std::string library = bundleParent + "/resources/ZelvoDORN.dylib";
  const std::string productsFolder = base + "/products";
  std::string mode;
  const bool modeGiven = commandLineParser.getArgumentValue("mode", mode);
  // A script that asked for an unattended run must learn why it does not get one.
  if (modeGiven && mode != "silent" && mode != "MQT") {
    SayWhyNoSilentRun("Unknown mode \"" + mode + "\": the modes are silent and MQT.", failed);
    return;
  }
  // Without a mode argument a missing layout is an ordinary run: the method returns with failed
  // and esdLayout both false. With one, the run is refused and the message names the packages
  // folder if that is missing, else the library.
  if (!IsFolder(packagesFolder) || !IsFile(library)) {
    if (modeGiven) {
      SayWhyNoSilentRun("Cannot install silently: " +
                            (IsFolder(packagesFolder) ? library : packagesFolder) +
                            " is missing; a silent run installs from an ESD layout.",
                        failed);
    }
    return;
  }

  std::string delayLaunch;
  commandLineParser.getArgumentValue("delayLaunch", delayLaunch);
  if (delayLaunch == "true") {
    installMode = kInstallModeOEMESD;
    Log(tarvo::kLogLevelDebug, "Installer running in OEM-ESD mode.");
  } else {
    installMode = kInstallModeESD;
    Log(tarvo::kLogLevelDebug, "Installer running in ESD mode.");
  }
  if (FileUtils::PathExists(productsFolder)) esdProductsFolder = productsFolder;

  // isSilent is set before the root check, so a run refused for lack of root still reads as
  // silent, with its install mode already chosen.
  if (mode == "silent" || mode == "MQT") {
    Log(tarvo::kLogLevelDebug, "Installer running in silent mode.");
    isSilent = true;
    if (mode == "MQT") isMQTMode = true;
    std::cout << "Starting installer..." << std::endl;
    if (!isAdmin) {
      Log(tarvo::kLogLevelError, "Installer not in admin mode. Quitting.");
      std::cout << "Please run in admin mode. Quitting." << std::endl;
      failed = true;
      return;
    }
  }
  // This product turns MQT mode on without making the run silent. It has to come before the mode
  // is reported in the next statement, where MQT wins over an update.
  if (productCode == "RMQT") isMQTMode = true;
  etsWrapper_->setInstallMode(isMQTMode ? "MQT" : (update ? "ESD-Update" : "ESD"));
  esdLayout = true;
}

void ApplicationContext::touchCapsFile() {
  std::string folder;
  if (!FileUtils::GetFolderPath(FOLDER_LOCAL_ZELVO, folder)) {
    Log(tarvo::kLogLevelWarn, "Failed to get ZCF path.");
    return;
  }
  const std::string capsFolder = folder + "/caps";
  const std::string capsFile = capsFolder + "/caps.db";
  if (!FileUtils::PathExists(capsFolder) && !FileUtils::CreateDirectoryPath(capsFolder, false)) {
    Log(tarvo::kLogLevelWarn, "Failed to create caps directory at path: %s", capsFolder.c_str());
    return;
  }
  // Everything below is reached through the folder's descriptor and never through a link.
  const ScopedFd folderFd(
      open(capsFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat status {};
  if (folderFd.IsValid() && fstatat(folderFd.Get(), "caps.db", &status, AT_SYMLINK_NOFOLLOW) == 0) {
    // A link counts as an existing file here, and its own times are set, not those of its target.
    // The null argument means the current time.
    if (utimensat(folderFd.Get(), "caps.db", nullptr, AT_SYMLINK_NOFOLLOW) != 0) {
      Log(tarvo::kLogLevelWarn, "Failed to change modified datetime of caps.db at path: %s",
          capsFile.c_str());
    }
    return;
  }
  // O_EXCL makes the open fail if something has taken the name since the check above, instead of
  // opening it. If the folder could not be opened, -1 leads to the same warning.
  const ScopedFd fileFd(folderFd.IsValid()
                            ? openat(folderFd.Get(), "caps.db",
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)
                            : -1);
  if (!fileFd.IsValid()) {
    Log(tarvo::kLogLevelWarn, "Failed to create caps.db at path: %s", capsFile.c_str());
  }
}
