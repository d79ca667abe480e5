#ifndef STANDINS_DORN_DORN_LAYOUT_H_
#define STANDINS_DORN_DORN_LAYOUT_H_

#include <string>

namespace dorn_standin {

// The suite's folders under a system root, as the installer's known folders place them.
struct SuiteFolders {
  std::string utility;        // Applications/Utilities/Zelvo Orvane
  std::string desktopCommon;  // Library/Application Support/Zelvo/Zelvo Desktop Common
};

SuiteFolders SuiteFoldersUnder(const std::string& systemRoot);

// Puts the desktop application and the other suite programs in place: each from `payload`
// when the package carries it; the desktop application, which the installer launches, as a
// small program that ends at once when it does not. The library itself goes to the desktop
// common folder's "Core". False with `error` when a file cannot be written.
bool LayOutSuite(const SuiteFolders& folders, const std::string& payload,
                 const std::string& ownLibrary, const std::string& version, std::string& error);

// The record of installed packages, kept in the suite's utility folder.
std::string InstalledPackagesXml(const std::string& utilityFolder);
std::string InstalledVersion(const std::string& utilityFolder);
bool RecordInstalledVersion(const std::string& utilityFolder, const std::string& version);

}  // namespace dorn_standin

#endif  // STANDINS_DORN_DORN_LAYOUT_H_
