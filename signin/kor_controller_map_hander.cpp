/*
 * Keeps a controller's requests in one table and starts and joins their runs. A request goes in
 * through Insert; ExecuteRequest then calls its launcher, which yields a future, and that future
 * stays with the request until WaitForAllRequests joins it. Runs and application threads meet only
 * in the request's lists, so these are touched under requestMutex_, while the instance table has a
 * lock of its own. The lock is never held across a launcher or a join, because the run on the
 * other side may need it to store its result.
 */
#include "signin/kor_controller_map_hander.h"

#include <exception>
#include <map>
#include <utility>
#include <vector>

#include "identity/core/kor_lib_factory.h"
#include "identity/infra/logger.h"

namespace zelvo::korcontroller {
namespace {

using kor::internal::KorLibFactory;
using kor::internal::Logger;

constexpr char kClassTag[] = "KorControllerMapHander";

Logger* MapLogger() { return KorLibFactory::GetLogger(kClassTag); }

}  // namespace

// The runs store their results in this map, so they have to end before the members are destroyed.
KorControllerMapHander::~KorControllerMapHander() { WaitForAllRequests(); }

// fetch_add returns the value before the increment, so the first call yields 1. 0 is never handed
// out at the start of the count, which lets GetRequestIdForInstance use it for "no request".
RequestId KorControllerMapHander::NextRequestId() { return nextRequestId_.fetch_add(1); }

std::shared_ptr<Request> KorControllerMapHander::Insert(std::shared_ptr<Request> request) {
  const std::lock_guard lock(requestMutex_);
  // emplace leaves an existing entry alone, so a duplicate id never swaps a request out from under
  // its running threads.
  requests_.emplace(request->requestId, request);
  return request;
}

std::shared_ptr<Request> KorControllerMapHander::GetRequest(RequestId requestId) const {
  const std::lock_guard lock(requestMutex_);
  const auto found = requests_.find(requestId);
  return found == requests_.end() ? nullptr : found->second;
}

void KorControllerMapHander::ExecuteRequest(const std::shared_ptr<Request>& request) {
  if (!request || !request->launcher) return;
  // Counted before the launch, so that the run already finds itself in the count: a first run
  // reads 1, a second 2. The logged value is the one before, 0 for a first run.
  const int32_t previousRuns = request->runCount.fetch_add(1);
  if (Logger* logger = MapLogger()) {
    logger->Debug("%s: Request id: %lu api: %d count: %d spinner?: %s", "ExecuteRequest",
                  static_cast<unsigned long>(request->requestId), static_cast<int>(request->api),
                  previousRuns, request->spinner ? "yes" : "no");
  }
  RunFuture run;
  try {
    // Called without requestMutex_, since the new thread may want that lock before the launcher
    // has returned.
    run = request->launcher();
  } catch (const std::exception& error) {
    // No thread could be started: the run never began, so it does not count.
    request->runCount.fetch_sub(1);
    if (Logger* logger = MapLogger()) {
      logger->Error("", "%s: Request id: %lu could not start: %s", "ExecuteRequest",
                    static_cast<unsigned long>(request->requestId), error.what());
    }
    return;
  }
  // Kept rather than replaced: replacing a future joins the run it held, and the caller holds
  // the controller's request lock, which that run may be waiting for.
  const std::lock_guard lock(requestMutex_);
  // Futures of ended runs gather here too; they leave the list only in WaitForAllRequests.
  request->runs_.push_back(std::move(run));
}

void KorControllerMapHander::LogBadResultInsert(RequestId requestId) {
  if (Logger* logger = MapLogger()) {
    logger->Error("", "%s: Fatal Error - No map entry or bad result type for request %lu",
                  "AddResult", static_cast<unsigned long>(requestId));
  }
}

void KorControllerMapHander::LogBadResultRetrieve(RequestId requestId) {
  if (Logger* logger = MapLogger()) {
    logger->Error("", "%s: Fatal Error - Trying to retrieve Request of invalid ResultType %lu",
                  "GetResult", static_cast<unsigned long>(requestId));
  }
}

std::string KorControllerMapHander::GetWorkflow(RequestId requestId) const {
  const std::lock_guard lock(requestMutex_);
  const auto found = requests_.find(requestId);
  if (found == requests_.end() || found->second->workflows_.empty()) return {};
  return found->second->workflows_.back();
}

void KorControllerMapHander::AddWorkflow(const std::shared_ptr<Request>& request,
                                         std::string workflow) {
  const std::lock_guard lock(requestMutex_);
  request->workflows_.push_back(std::move(workflow));
}

void KorControllerMapHander::StoreWorkflowResult(const std::shared_ptr<Request>& request,
                                                 std::unique_ptr<kor::WorkflowResult> result) {
  const std::lock_guard lock(requestMutex_);
  request->storedWorkflowResult_ = std::move(result);
}

std::unique_ptr<kor::WorkflowResult> KorControllerMapHander::TakeWorkflowResult(
    const std::shared_ptr<Request>& request) {
  const std::lock_guard lock(requestMutex_);
  // Moving from the unique_ptr leaves it null, so each kept result serves one run and a second
  // take gets null.
  return std::move(request->storedWorkflowResult_);
}

bool KorControllerMapHander::HasSpinnerCallback(const std::shared_ptr<Request>& request) const {
  const std::lock_guard lock(requestMutex_);
  return static_cast<bool>(request->spinnerCallback_);
}

void KorControllerMapHander::ClearSpinner(const std::shared_ptr<Request>& request) {
  request->spinner = false;
  const std::lock_guard lock(requestMutex_);
  request->spinnerCallback_ = nullptr;
}

void KorControllerMapHander::AddWorkflowInstance(const std::string& instanceId,
                                                 RequestId requestId) {
  if (instanceId.empty()) return;
  const std::lock_guard lock(instanceMutex_);
  // operator[] overwrites: after entries 3 and 4 for the same instance, a lookup gives 4.
  instanceRequests_[instanceId] = requestId;
}

RequestId KorControllerMapHander::GetRequestIdForInstance(const std::string& instanceId) const {
  const std::lock_guard lock(instanceMutex_);
  const auto found = instanceRequests_.find(instanceId);
  return found == instanceRequests_.end() ? 0 : found->second;
}

void KorControllerMapHander::RunQueuedRequests() {
  // The table is unordered; the std::map puts the ids in ascending order. The copy also lets the
  // starts happen after the lock is released, as ExecuteRequest takes the same non-recursive
  // mutex.
  std::map<RequestId, std::shared_ptr<Request>> queued;
  {
    const std::lock_guard lock(requestMutex_);
    for (const auto& [id, request] : requests_) {
      // A request whose launch failed is back at 0 and is therefore picked up again by the next
      // call.
      if (request->runCount == 0) queued.emplace(id, request);
    }
  }
  for (const auto& entry : queued) ExecuteRequest(entry.second);
}

// Must not be called from a run's own thread, which would then wait for itself.
void KorControllerMapHander::WaitForAllRequests() {
  // The futures are joined outside the lock: a run that ends may still store its result.
  for (;;) {
    std::vector<RunFuture> runs;
    {
      const std::lock_guard lock(requestMutex_);
      for (auto& entry : requests_) {
        // Moved out and cleared under one lock, so that each future has a single owner and a
        // second caller doesn't find emptied ones.
        for (RunFuture& run : entry.second->runs_) runs.push_back(std::move(run));
        entry.second->runs_.clear();
      }
    }
    // Otherwise the vector goes out of scope here, which joins its runs. Another run may have been
    // started meanwhile, so the table is swept again until nothing is left.
    if (runs.empty()) return;
  }
}

}  // namespace zelvo::korcontroller
