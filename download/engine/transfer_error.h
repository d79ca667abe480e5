#ifndef DOWNLOAD_ENGINE_TRANSFER_ERROR_H_
#define DOWNLOAD_ENGINE_TRANSFER_ERROR_H_

#include <cstdint>
#include <string>

namespace dle {

// What went wrong in one transfer or file operation; the retry policy judges it by type.
enum TransferErrorType : int32_t {
  ERROR_HTTP_NONE = 0,
  ERROR_FILE_SYSTEM = 1,
  ERROR_FILE_WRITE_PERMISSION = 2,
  ERROR_FILE_DISK_FULL = 3,
  ERROR_HTTP_FATAL = 5,
  ERROR_HTTP_NOT_FOUND = 6,
  ERROR_HTTP_SERVER_UNREACHABLE = 7,
  ERROR_HTTP_CONNECTION_ERR = 8,
  ERROR_HTTP_TIMEOUT = 9,
  ERROR_HTTP_AUTHENTICATION = 10,
  ERROR_HTTP_PROXY_AUTHENTICATION = 11,
  ERROR_HTTP_INTERMITTENT = 12,
  ERROR_HTTP_RETRY_AFTER = 13,
  ERROR_HTTP_PARSE_FAILURE = 14,
  ERROR_HTTP_REDIRECTION_LOOP = 15,
  ERROR_HTTP_DEAD_CONNECTION = 16,
  ERROR_HTTP_UNKNOWN = 17,
  ERROR_SEGMENT_VALIDATION_FAILURE = 18,
  ERROR_HTTP_NOT_INITIALIZED = 19,
  // A ranged answer came from another version of the file than the first answer did.
  ERROR_FILE_CHANGED_ON_SERVER = 20,
};

struct TransferError {
  int32_t type = ERROR_HTTP_NONE;
  int64_t code = 0;  // HTTP status, engine OS error number or file error code
  uint64_t retryAfterSeconds = 0;
  std::string message;
  uint64_t segmentNumber = 0;  // validation failures only
};

}  // namespace dle

#endif  // DOWNLOAD_ENGINE_TRANSFER_ERROR_H_
