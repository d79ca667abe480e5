#ifndef DOWNLOAD_ENGINE_ENGINE_LOG_H_
#define DOWNLOAD_ENGINE_ENGINE_LOG_H_

#include "foundation/logging/logger.h"

namespace dle {

// The engine's one logger "VEM", writing "DLM.log" in Orvane/ZOV/ZelvoDownload under the
// console user's Logs folder. Created by the first log line or by the library's init and
// released by the library's end; the first line is written before any engine thread exists.
tarvo::Logger* GetEngineLogger();
void CreateEngineLog();
void ReleaseEngineLog();

// The folder of the engine log; made (as the console user) when missing.
bool GetEngineLogFolder(std::string& folder);

// One engine log line at `level` (10 detail, 30 information, 40 warning, 50 error).
void EngineLog(tarvo::LogLevel level, const char* format, ...) TARVO_PRINTF(2, 3);

}  // namespace dle

#endif  // DOWNLOAD_ENGINE_ENGINE_LOG_H_
