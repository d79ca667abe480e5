#ifndef DOWNLOAD_ENGINE_DLE_ERROR_RECORD_H_
#define DOWNLOAD_ENGINE_DLE_ERROR_RECORD_H_

#include <cstdint>
#include <string>

namespace dle {

// Public error codes of the engine.
enum DleErrorCode : int32_t {
  ERROR_NONE = 0,
  ERROR_HTTP_INVALID_URL = -4,
  ERROR_CLIENT_AUTHENTICATION_REQUIRED = -7,
  ERROR_PROXY_AUTHENTICATION_REQUIRED = -8,
  ERROR_UNKNOWN = -9,
  ERROR_INVALID_CONFIGURATION = -10,
  ERROR_HTTP_BYTE_RANGE_NOT_SUPPORTED = -15,
  ERROR_WRITE_PERMISSION = -20,
  ERROR_OUTPUT_DISK_FULL = -30,
  ERROR_HTTP_FAILURE = -40,
  ERROR_SERVER_UNRESPONSIVE = -45,
  ERROR_NETWORK_UNAVAILABLE = -50,
  ERROR_BITS_SWAPPED_ON_SERVER = -55,
  ERROR_DOWNLOAD_FILE_INVALID = -60,
  ERROR_FILE_HANDLING = -70,
  ERROR_BAD_PATH_NAME = -80,
  ERROR_PATH_TOO_LONG = -90,
  ERROR_RENAME_FAILED = -100,
};

// What the retry policy decides about an error.
enum RetryVerdict : int32_t {
  VERDICT_GIVE_UP = 0,
  VERDICT_RETRY = 1,
  VERDICT_FATAL = 2,
  VERDICT_FILE_CHANGED = 4,
  VERDICT_BACK_OFF = 5,
  VERDICT_NO_ERROR = 7,
};

// The engine's public error record; the data of the error event.
struct DleErrorRecord {
  int32_t code = 0;
  int64_t extendedCode = 0;
  std::string message;
  uint64_t waitSeconds = 0;
  bool userRetryable = true;
  int32_t verdict = 0;
};

}  // namespace dle

#endif  // DOWNLOAD_ENGINE_DLE_ERROR_RECORD_H_
