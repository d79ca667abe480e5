#ifndef DOWNLOAD_ENGINE_DOWNLOAD_ENGINE_H_
#define DOWNLOAD_ENGINE_DOWNLOAD_ENGINE_H_

#include <cstdint>

#include "download/engine/dle_error_record.h"
#include "download/engine/dle_intercept.h"
#include "download/engine/download_preferences.h"

// The engine's plain-function interface. A caller initialises the library once (a library
// reference cell), then creates one file-downloader handle per file. Results: 0 success, 10 not
// running, 20 running, 30 already initialised or busy, negative values for failures (details in
// the error record).
namespace dle {

using DleLibraryRef = void*;
using DleFileDownloader = void*;

inline constexpr const char* kEngineVersion = "4.0.0.159";

int32_t initDownloadEngine(DleLibraryRef* library);
int32_t endDownloadEngine(DleLibraryRef* library);
int32_t createFileDownloader(DleLibraryRef* library, DleFileDownloader* handle);
int32_t closeFileDownloader(DleFileDownloader* handle);
int32_t initFileDownloader(DleFileDownloader handle, const DownloadSession* session);
int32_t startFileDownloader(DleFileDownloader handle);
int32_t pauseFileDownloader(DleFileDownloader handle);
int32_t resumeFileDownloader(DleFileDownloader handle);
int32_t stopFileDownloader(DleFileDownloader handle);
int32_t setFileDownloaderPreferences(DleFileDownloader handle, const DlePreferences* preferences);
int32_t getFileDownloaderRemoteSize(DleFileDownloader handle, uint64_t* size, bool* byteRanges);
void getFileDownloaderError(DleFileDownloader handle, DleErrorRecord* record);
void addFileDownloaderIntercept(DleFileDownloader handle, int32_t eventId, IDleIntercept* intercept);

}  // namespace dle

#endif  // DOWNLOAD_ENGINE_DOWNLOAD_ENGINE_H_
