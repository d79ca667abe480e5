#ifndef TOOLS_HDIUTIL_FOLDER_ZIP_H_
#define TOOLS_HDIUTIL_FOLDER_ZIP_H_

#include <string>

namespace hdiutil {

// Writes everything inside `folder` (not the folder itself) into a new zip archive at
// `zipPath`: folders, files with their modes and symbolic links as links, in name order. Other
// kinds of entries are left out. False with `error` set on failure.
bool ZipFolder(const std::string& folder, const std::string& zipPath, std::string& error);

}  // namespace hdiutil

#endif  // TOOLS_HDIUTIL_FOLDER_ZIP_H_
