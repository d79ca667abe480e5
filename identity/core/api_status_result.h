#ifndef IDENTITY_CORE_API_STATUS_RESULT_H_
#define IDENTITY_CORE_API_STATUS_RESULT_H_

#include <memory>
#include <system_error>

namespace zelvo::kor {

// The status of a public operation and, where it has one, its result. A fresh one holds the
// default error code (0 in the system category, which is not KorStatusCode::kSuccess) and no
// result: every operation assigns its own status.
template <typename T>
struct APIStatusResult {
  std::error_code status;
  std::shared_ptr<T> result;
};

}  // namespace zelvo::kor

#endif  // IDENTITY_CORE_API_STATUS_RESULT_H_
