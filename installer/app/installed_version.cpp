/*
 * Finds a version by loading a library, asking it for the installed packages as XML and querying
 * that text for one value. The free function does this for whatever paths it is given, and the
 * context's method supplies the standard ones. The steps run as a chain of gates: the first to
 * fail logs a warning and returns false. The caller's string is written only after the last gate.
 */
#include "installer/app/installed_version.h"

#include "foundation/files/file_utils.h"
#include "foundation/xml/xml_parser.h"
#include "installer/app/application_context.h"
#include "installer/install/dorn_library.h"
#include "installer/log/installer_log.h"

namespace {

constexpr char kCategory[] = "ApplicationContext";
// Selects the version child of the package element whose name child is exactly ZOVC.
constexpr char kVersionQuery[] =
    "/package_installation_info/installed_package_element[name='ZOVC']/version";

}  // namespace

bool ReadInstalledApplicationVersion(const std::string& libraryPath, const std::string& suitePath,
                                     std::string& version) {
  DornLibrary library;
  std::string chain;
  if (library.loadVerified(libraryPath, chain) != DornLibrary::LoadStatus::kLoaded) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                   "getInstalledApplicationVersion: Failed to load DORN library at path: %s",
                   libraryPath.c_str());
    return false;
  }
  const DornCreateLibraryRefFn createRef = library.createLibraryRef();
  const DornFreeLibraryRefFn freeRef = library.freeLibraryRef();
  const DornGetInstalledPackagesInfoFn getInfo = library.getInstalledPackagesInfo();
  // All three functions are checked before the first is called, so no reference is created that
  // could not be freed afterwards.
  if (createRef == nullptr || freeRef == nullptr || getInfo == nullptr) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                   "getInstalledApplicationVersion: Invalid DORN library at path: %s",
                   libraryPath.c_str());
    return false;
  }
  DornLibraryRef ref = nullptr;
  if (createRef(&ref, suitePath.c_str()) != 0) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                   "getInstalledApplicationVersion: error in dorn_createLibraryRef");
    return false;
  }
  const char* text = nullptr;
  const int32_t status = getInfo(ref, &text);
  // The text belongs to the reference: it is copied before the reference is freed.
  const std::string xml = status == 0 && text != nullptr ? std::string(text) : std::string();
  // The reference is freed whether or not the query succeeded, which is why the status is tested
  // only afterwards. This must come before the unload, because freeRef points into the library's
  // code.
  freeRef(&ref);
  library.unload();
  if (status != 0) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                   "getInstalledApplicationVersion: error in dorn_getInstalledPackagesInfo");
    return false;
  }
  XMLParser parser;
  // An empty string here means the call reported success but gave null or empty text; it counts as
  // invalid XML and is not parsed.
  if (xml.empty() || !parser.initWithXMLString(xml)) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                   "getInstalledApplicationVersion: invalid xml");
    return false;
  }
  // A separate string keeps the caller's version unchanged when the query finds nothing.
  std::string found;
  if (!parser.stringValueForXQuery(kVersionQuery, found)) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                   "getInstalledApplicationVersion: no package for 'ZOVC' found.");
    return false;
  }
  version = found;
  return true;
}

// Builds the path to Core/ZelvoDORN.dylib below the common desktop folder and passes the utility
// folder as the suite. The result and the warnings come from the reader above.
bool ApplicationContext::getInstalledApplicationVersion(std::string& version) {
  std::string library;
  std::string suite;
  FileUtils::GetFolderPath(FOLDER_ZELVO_DESKTOP_COMMON, library);
  FileUtils::AppendPathComponent(library, "Core");
  FileUtils::AppendPathComponent(library, "ZelvoDORN.dylib");
  FileUtils::GetFolderPath(FOLDER_ORVANE_UTILITY, suite);
  return ReadInstalledApplicationVersion(library, suite, version);
}
