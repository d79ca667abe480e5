#ifndef SIGNIN_REQUEST_H_
#define SIGNIN_REQUEST_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "identity/core/api_status_result.h"
#include "identity/core/kor_records.h"
#include "identity/infra/thread_wrapper.h"

namespace zelvo::kor {
struct GetTeskAccessTokenApiResult;
}

namespace zelvo::korcontroller {

class KorControllerMapHander;

// 0 stands for no request.
using RequestId = uint64_t;
using RequestCallback = std::function<void(RequestId)>;
using RunFuture = kor::internal::threading::TaskFuture<void>;
// Starts one run of the request's body on a thread of its own.
using RequestLauncher = std::function<RunFuture()>;

enum class RequestDataAPI : int32_t {
  kSignIn = 0,
  kAccessToken = 2,
};

using ProfileResult = kor::APIStatusResult<kor::GetKorProfileResult>;
using AccessTokenResult = kor::APIStatusResult<kor::GetTeskAccessTokenApiResult>;

// Which result type a request's results have; checked whenever a result is stored or read.
template <typename R>
struct ResultKindOf;
template <>
struct ResultKindOf<ProfileResult> {
  static constexpr int32_t value = 1;
};
template <>
struct ResultKindOf<AccessTokenResult> {
  static constexpr int32_t value = 2;
};

// One numbered asynchronous operation of the sign-in controller: the caller's callbacks, the
// launcher of its runs and what the runs produced.
// Thread safety: the identity fields are fixed at creation. The run count and the notify and
// spinner flags are atomics, written by request threads and by the controller's callers. The
// lists, the spinner callback, the kept workflow result and the run futures belong to the
// request map and are only touched under its lock.
class Request {
 public:
  Request(int32_t resultKind, RequestId requestId, RequestCallback dataCallback,
          RequestCallback workflowCallback, RequestDataAPI api, RequestLauncher launcher)
      : resultKind(resultKind),
        requestId(requestId),
        dataCallback(std::move(dataCallback)),
        workflowCallback(std::move(workflowCallback)),
        api(api),
        launcher(std::move(launcher)) {}
  virtual ~Request() = default;
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  // True unless `url` is a jump address.
  virtual bool IsNotJumpUrl(const std::string& url) const {
    return url.find("/tesk/jump/") == std::string::npos;
  }

  const int32_t resultKind;
  const RequestId requestId;
  const RequestCallback dataCallback;
  const RequestCallback workflowCallback;
  const RequestDataAPI api;
  const RequestLauncher launcher;

  std::atomic<bool> spinner{false};
  std::atomic<bool> notifyEnabled{true};
  // Runs started so far.
  std::atomic<int32_t> runCount{0};

 private:
  friend class KorControllerMapHander;

  std::function<void()> spinnerCallback_;
  // Every workflow text shown to the application, oldest first.
  std::vector<std::string> workflows_;
  // Handed to the next run.
  std::unique_ptr<kor::WorkflowResult> storedWorkflowResult_;
  // One per run started; joined when the controller goes.
  std::vector<RunFuture> runs_;
};

template <typename R>
class TypedRequest : public Request {
 public:
  TypedRequest(RequestId requestId, RequestCallback dataCallback, RequestCallback workflowCallback,
               RequestDataAPI api, RequestLauncher launcher)
      : Request(ResultKindOf<R>::value, requestId, std::move(dataCallback),
                std::move(workflowCallback), api, std::move(launcher)) {}

 private:
  friend class KorControllerMapHander;

  // Oldest first.
  std::vector<std::shared_ptr<const R>> results_;
};

}  // namespace zelvo::korcontroller

#endif  // SIGNIN_REQUEST_H_
