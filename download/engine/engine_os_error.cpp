/*
 * Turns Linux errno values into the engine's own numbers with one switch. Several causes may share
 * a number: ENOSPC and EDQUOT both become 10020, while an errno without a case, such as ENOENT,
 * becomes 10030.
 */
#include "download/engine/engine_os_error.h"

#include <cerrno>

namespace dle {

EngineOsError EngineOsErrorFromErrno(int errnoValue) {
  switch (errnoValue) {
    case 0:
      return EngineOsError::kNone;
    case EACCES:
      return EngineOsError::kAccessDenied;
    case EPERM:
      return EngineOsError::kNoPermission;
    case ENAMETOOLONG:
    case EINVAL:
    case ENOTDIR:
      return EngineOsError::kInvalidPath;
    case ENOSPC:
    case EDQUOT:
      return EngineOsError::kDiskFull;
    case ENETRESET:
      return EngineOsError::kNetworkReset;
    case ECONNRESET:
      return EngineOsError::kConnectionReset;
    case ETIMEDOUT:
      return EngineOsError::kTimedOut;
    case ECONNREFUSED:
      return EngineOsError::kConnectionRefused;
    default:
      return EngineOsError::kOtherFileError;
  }
}

}  // namespace dle
