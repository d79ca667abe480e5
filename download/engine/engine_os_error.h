#ifndef DOWNLOAD_ENGINE_ENGINE_OS_ERROR_H_
#define DOWNLOAD_ENGINE_ENGINE_OS_ERROR_H_

namespace dle {

// The operating-system error numbers the engine's tables, logs and error records speak. They
// are the numbers of the platform the engine was first written for, so records read the same
// everywhere; Linux errors are mapped onto them by name.
enum class EngineOsError : int {
  kNone = 0,
  kNameLookup = 8,
  kAccessDenied = 13,
  kNetworkReset = 52,
  kConnectionReset = 54,
  kTimedOut = 60,
  kConnectionRefused = 61,
  kNoPermission = 513,
  kInvalidPath = 514,
  kDiskFull = 10020,
  kOtherFileError = 10030,
};

// The engine's number for a Linux errno value; kOtherFileError for anything without its own.
EngineOsError EngineOsErrorFromErrno(int errnoValue);

inline int ToCode(EngineOsError error) {
  return static_cast<int>(error);
}

}  // namespace dle

#endif  // DOWNLOAD_ENGINE_ENGINE_OS_ERROR_H_
