#ifndef DOWNLOAD_PDM_WORKFLOW_H_
#define DOWNLOAD_PDM_WORKFLOW_H_

#include <cstdint>
#include <map>
#include <vector>

#include "download/pdm/pdm_types.h"

namespace zelvo::PackageDownloadManager {

class PdmInstance;

enum PdmWorkflowState : int32_t {
  DOWNLOAD_ASSET_MANIFEST = 0,
  PARSE_ASSET_MANIFEST = 1,
  DOWNLOAD_ASSET_VALIDATION = 2,
  PARSE_ASSET_VALIDATION = 3,
  CHECK_ASSET_DOWNLOADED = 4,
  START_OVERLAPPED_EXTRACTION = 5,
  DOWNLOAD_ASSET = 6,
  WAIT_OVERLAPPED_EXTRACTION = 7,
  VALIDATE_ASSET_SIGNATURE = 8,
  EXECUTE_ASSET_ACTIONS = 9,
  FINISH_WORKFLOW = 10,
};

class WorkflowGeneratorBase {
 public:
  virtual ~WorkflowGeneratorBase() = default;
  virtual bool getStateList(const PdmInstance* instance) { return instance != nullptr; }
  const std::vector<int32_t>& stateList() const { return stateList_; }

 protected:
  std::vector<int32_t> stateList_;
};

// The states each workflow type runs, in order.
class PDMWorkflowGenerator : public WorkflowGeneratorBase {
 public:
  PDMWorkflowGenerator();
  bool getStateList(const PdmInstance* instance) override;

 private:
  std::map<int32_t, std::vector<int32_t>> lists_;
};

class WorkflowManagerBase {
 public:
  virtual ~WorkflowManagerBase() = default;
  virtual void handleState(int32_t /*state*/, PdmInstance* /*instance*/, uint32_t /*index*/) {}
};

// Walks the generator's current list; only moves forward.
class WorkflowStateIterator {
 public:
  explicit WorkflowStateIterator(const WorkflowGeneratorBase* generator) : generator_(generator) {}
  // 1 when no state is left, else runs the current state and gives 0.
  int32_t runCurrent(WorkflowManagerBase& manager, PdmInstance* instance);
  void advance() { ++index_; }
  // 1 when no state is left, else 0 and the state.
  int32_t current(int32_t& state) const;
  uint32_t index() const { return index_; }

 private:
  uint32_t index_ = 0;
  const WorkflowGeneratorBase* generator_;
};

// One step of a state per call, on the manager thread with the instance lock held.
class PDMWorkflowManager : public WorkflowManagerBase {
 public:
  void handleState(int32_t state, PdmInstance* instance, uint32_t index) override;

  static void reportProgress(PdmInstance& instance, int32_t state, int32_t percent, bool done);
  static void reportError(PdmInstance& instance, PdmErrorInfo record, bool withEngineCodes);
  static void reportDownloadError(PdmInstance& instance);
  static bool prepareOperationFolder(PdmInstance& instance);
  // A start of an overlapped workflow whose asset download is still to come: an extraction
  // stopped or failed meanwhile is set going again, for the wait after the download to end.
  static void restartOverlappedExtraction(PdmInstance& instance);

 private:
  void completeState(PdmInstance& instance);
  // False when the step failed (already reported).
  bool pollFileDownloader(PdmInstance& instance);
  void parseValidation(PdmInstance& instance);
  void checkAssetDownloaded(PdmInstance& instance);
  void handOverAsset(PdmInstance& instance);
  void executeActions(PdmInstance* instance);

  int32_t state_ = -1;
  PdmInstance* instance_ = nullptr;
};

}  // namespace zelvo::PackageDownloadManager

#endif  // DOWNLOAD_PDM_WORKFLOW_H_
