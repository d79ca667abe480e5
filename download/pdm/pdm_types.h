/*
 * Holds the numbers and records that clients and the manager exchange: what to download, how far
 * it is and what went wrong. A client fills PdmInitData, and the manager reports back through
 * PdmStatus and PdmErrorInfo, either as copies or through the intercept.
 */
#ifndef DOWNLOAD_PDM_PDM_TYPES_H_
#define DOWNLOAD_PDM_PDM_TYPES_H_

#include <cstdint>
#include <string>

#include "download/engine/download_preferences.h"

namespace zelvo::PackageDownloadManager {

enum PdmWorkflowType : int32_t {
  PDM_WORKFLOW_PACKAGE = 0,
  PDM_WORKFLOW_FILE = 1,
  PDM_WORKFLOW_PACKAGE_DATA = 2,
  PDM_WORKFLOW_PACKAGE_DATA_OVERLAPPED = 3,
};

// Each value is a bit of its own, so several can be tested with one mask, as managerThreadMain
// does with 4 | 8 | 32. setStatusWord replaces the word and does not add bits to it.
enum PdmStatusWord : int32_t {
  PDM_STATUS_PAUSED_WITH_ERROR = 2,
  PDM_STATUS_STOPPED_WITH_ERROR = 4,
  PDM_STATUS_READY = 8,
  PDM_STATUS_RUNNING = 16,
  PDM_STATUS_COMPLETED = 32,
  PDM_STATUS_COMPLETED_EXTRACTION_FAILED = 64,
  PDM_STATUS_COMPLETED_EXTRACTED = 128,
};

enum PdmErrorCode : int32_t {
  PDM_ERROR_NONE = 0,
  PDM_ERROR_UNUSABLE_DATA = -3,
  PDM_ERROR_FILE_EXISTS = -190,
  PDM_ERROR_ACTION = -201,
  PDM_ERROR_ENGINE = -210,
  PDM_ERROR_SIGNER = -220,
  PDM_ERROR_EXTRACT = -230,
};

enum PdmClientAction : int32_t {
  PDM_ACTION_PAUSE = 0,
  PDM_ACTION_RESUME = 1,
  PDM_ACTION_CANCEL = 2,
};

enum PdmEventType : int32_t {
  PDM_EVENT_PROGRESS = 0,
  PDM_EVENT_ERROR = 1,
};

// The client's callback. Called on the manager thread with the instance lock held: it must not
// call any manager operation. The data stays owned by the instance.
class IPdmIntercept {
 public:
  virtual ~IPdmIntercept() = default;
  // The event type tells what data points to: a PdmStatus for PDM_EVENT_PROGRESS, a PdmErrorInfo
  // for PDM_EVENT_ERROR. The size lets a client check this before it casts.
  virtual int onEvent(int32_t* eventType, void* data, uint64_t size) = 0;
};

struct PdmInitData {
  int32_t workflowType = PDM_WORKFLOW_FILE;
  std::string assetBaseUrl;
  std::string initiatorUrl;
  std::string headUrl;
  std::string initiatorData;
  std::string operationUrl;
  std::string targetFileName;
  std::string extractionFolder;
  int32_t extractionOption = -1;
  bool verifySignature = true;
  bool addUserAgent = false;
  // May be null, in which case no events are raised. The instance keeps only this pointer, so the
  // object has to outlive its use.
  IPdmIntercept* intercept = nullptr;
  uint64_t expectedFileSize = 0;
  dle::DlePreferences preferences;
};

struct PdmStatus {
  int32_t progress = -1;
  uint64_t totalSize = 0;
  int32_t status = PDM_STATUS_READY;
  uint64_t extractionProgress = 0;
};

struct PdmErrorInfo {
  int32_t code = 0;
  bool userRetryable = true;
  std::string codeList;
  std::string failedUrl;
};

void initPdmInitData(PdmInitData& record);
void initPdmStatus(PdmStatus& record);
void initPdmErrorInfo(PdmErrorInfo& record, int32_t code, bool userRetryable,
                      const std::string& text);

}  // namespace zelvo::PackageDownloadManager

#endif  // DOWNLOAD_PDM_PDM_TYPES_H_
