#ifndef SIGNIN_KOR_CONTROLLER_MAP_HANDER_H_
#define SIGNIN_KOR_CONTROLLER_MAP_HANDER_H_

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "identity/core/kor_status_code.h"
#include "signin/request.h"

namespace zelvo::korcontroller {

// The requests of one controller by id: hands out the ids, keeps each request's results and
// workflow texts, maps workflow instances to requests, starts runs and, at shutdown, joins
// every run it started. Requests stay until the map goes.
// Thread safety: any thread. requestMutex_ guards the request table and every request's lists,
// kept workflow result, spinner callback and run futures; instanceMutex_ guards the instance
// table. Neither is held while a launcher runs, nor while the other is taken. The controller
// creates and starts requests only under its own request lock, so no request is added while
// RunQueuedRequests walks the table.
class KorControllerMapHander {
 public:
  KorControllerMapHander() = default;
  // Joins the runs still going.
  ~KorControllerMapHander();
  KorControllerMapHander(const KorControllerMapHander&) = delete;
  KorControllerMapHander& operator=(const KorControllerMapHander&) = delete;

  // 1, 2, 3, ... in the order of the calls.
  RequestId NextRequestId();

  // A new request of R's result kind. An id already present keeps its old request in the table;
  // the new one is returned all the same.
  template <typename R>
  std::shared_ptr<Request> AddRequest(RequestId requestId, RequestCallback dataCallback,
                                      RequestCallback workflowCallback, RequestDataAPI api,
                                      RequestLauncher launcher) {
    return Insert(std::make_shared<TypedRequest<R>>(
        requestId, std::move(dataCallback), std::move(workflowCallback), api, std::move(launcher)));
  }

  // Null for an unknown id.
  std::shared_ptr<Request> GetRequest(RequestId requestId) const;

  // Starts one more run; nothing for a null request or one without a launcher.
  void ExecuteRequest(const std::shared_ptr<Request>& request);

  // Appends `result` to the request's results. Throws std::runtime_error for an unknown id or a
  // request of another result kind.
  template <typename R>
  std::shared_ptr<Request> AddResult(RequestId requestId, std::shared_ptr<const R> result) {
    std::shared_ptr<Request> request = GetRequest(requestId);
    if (!request || request->resultKind != ResultKindOf<R>::value) {
      LogBadResultInsert(requestId);
      throw std::runtime_error(
          "Trying to insert result but no map entry or trying to insert invalid ResultType");
    }
    const std::lock_guard lock(requestMutex_);
    static_cast<TypedRequest<R>&>(*request).results_.push_back(std::move(result));
    return request;
  }

  // The newest result; a shared status-1 result while there is none, a shared status-7 result
  // for an unknown id. Throws std::runtime_error for a request of another result kind.
  template <typename R>
  std::shared_ptr<const R> GetResult(RequestId requestId) const {
    std::shared_ptr<Request> request = GetRequest(requestId);
    if (!request) return SharedStatusResult<R, kor::KorStatusCode::kInvalidNotificationId>();
    if (request->resultKind != ResultKindOf<R>::value) {
      LogBadResultRetrieve(requestId);
      throw std::runtime_error("Trying to retrieve Request of invalid ResultType");
    }
    const std::lock_guard lock(requestMutex_);
    const auto& results = static_cast<const TypedRequest<R>&>(*request).results_;
    if (results.empty()) return SharedStatusResult<R, kor::KorStatusCode::kProfileResultPending>();
    return results.back();
  }

  // The newest workflow text of the request; "" when it has none or is unknown.
  std::string GetWorkflow(RequestId requestId) const;
  void AddWorkflow(const std::shared_ptr<Request>& request, std::string workflow);

  // The workflow result for the request's next run, replacing one kept before.
  void StoreWorkflowResult(const std::shared_ptr<Request>& request,
                           std::unique_ptr<kor::WorkflowResult> result);
  // Takes the kept workflow result out of the request; null when it holds none.
  std::unique_ptr<kor::WorkflowResult> TakeWorkflowResult(const std::shared_ptr<Request>& request);

  bool HasSpinnerCallback(const std::shared_ptr<Request>& request) const;
  // Clears the spinner flag and its callback.
  void ClearSpinner(const std::shared_ptr<Request>& request);

  // An empty instance id is ignored; a later entry for the same instance id wins.
  void AddWorkflowInstance(const std::string& instanceId, RequestId requestId);
  // 0 for an instance id without entry.
  RequestId GetRequestIdForInstance(const std::string& instanceId) const;

  // Starts, in id order, every request that has never run.
  void RunQueuedRequests();
  // Returns once every run started so far has ended and its thread is joined.
  void WaitForAllRequests();

 private:
  std::shared_ptr<Request> Insert(std::shared_ptr<Request> request);
  static void LogBadResultInsert(RequestId requestId);
  static void LogBadResultRetrieve(RequestId requestId);

  template <typename R, kor::KorStatusCode Code>
  static std::shared_ptr<const R> SharedStatusResult() {
    static const std::shared_ptr<const R> shared = [] {
      auto result = std::make_shared<R>();
      result->status = Code;
      return result;
    }();
    return shared;
  }

  mutable std::mutex instanceMutex_;
  std::unordered_map<std::string, RequestId> instanceRequests_;  // guarded by instanceMutex_

  std::atomic<RequestId> nextRequestId_{1};

  mutable std::mutex requestMutex_;
  // Guarded by requestMutex_, with every request's lists and futures.
  std::unordered_map<RequestId, std::shared_ptr<Request>> requests_;
};

}  // namespace zelvo::korcontroller

#endif  // SIGNIN_KOR_CONTROLLER_MAP_HANDER_H_
