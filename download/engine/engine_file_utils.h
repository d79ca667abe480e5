#ifndef DOWNLOAD_ENGINE_ENGINE_FILE_UTILS_H_
#define DOWNLOAD_ENGINE_ENGINE_FILE_UTILS_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace dle {

// The two facts the free-space test asks of the file system. Tests hand in their own.
struct SpaceProbe {
  // 1 a user quota applies (available bytes out), 0 none applies, -1 the query failed.
  std::function<int(const std::string& path, uint64_t& available)> quota;
  // False when the file system cannot be asked.
  std::function<bool(const std::string& path, uint64_t& freeBytes)> freeSpace;
};

// The quota control and statvfs of the file system that holds the path.
const SpaceProbe& SystemSpaceProbe();

// The engine's own file-system helpers. Error codes are the engine's numbers
// (download/engine/engine_os_error.h). No state; any thread.
bool createLocalFile(const std::string& path, int& errorNumber);
// Sets the length of an existing file, reserving the blocks so that a full disk shows now.
bool extendFileSize(const std::string& path, int& errorCode, uint64_t size);
bool deleteFile(const std::string& path, int& errorCode);
int util_GetQuotaSize(const std::string& path, uint64_t& available);
bool hasEnoughFreeSpace(const std::string& path, uint64_t needed,
                        const SpaceProbe& probe = SystemSpaceProbe());
int getFileErrorCode(const std::string& path, uint64_t needed,
                     const SpaceProbe& probe = SystemSpaceProbe());
bool fileExists(const std::string& path);
bool folderExists(const std::string& path);
bool createFolder(const std::string& path, int& errorCode);
bool removeFolder(const std::string& path, int& errorCode);
// Fails when the destination exists.
bool renameFile(const std::string& destination, const std::string& source, int& errorCode);
// Atomically, through a temporary file in the same folder.
bool writeDataToFile(const std::string& path, std::string_view bytes);
bool getConsoleUserHomeFolder(std::string& path);
uint64_t toNumber(std::string_view text);
bool parseDigits(std::string_view text, size_t length, uint64_t& value);
bool formatNumber(uint64_t value, std::string& text);

}  // namespace dle

#endif  // DOWNLOAD_ENGINE_ENGINE_FILE_UTILS_H_
