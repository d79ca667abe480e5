/*
 * Takes a manager instance through its life behind a plain handle: create, init, start, poll,
 * destroy. Init stores a checked record; start prepares the workflow and launches the thread that
 * runs it; destroy cancels, joins that thread and frees the instance. The status word decides
 * whether a start or a cancel applies, and both look at it and change it under the instance lock.
 * A separate mutex spans the whole start, so that the instance lock can be free while an earlier
 * thread is joined.
 */
#include "download/pdm/package_download_manager.h"

#include <memory>
#include <mutex>

#include "download/pdm/pdm_instance.h"
#include "download/pdm/pdm_log.h"
#include "foundation/files/file_utils.h"

namespace zelvo::PackageDownloadManager {
namespace {

constexpr char kComponent[] = "PackageDownloadManager";

// The needs depend on the workflow type, apart from the operation URL, which all types need. A
// type not named here, such as 7, passes with that URL alone.
bool InitDataAcceptable(const PdmInitData& data) {
  const int32_t type = data.workflowType;
  if (data.initiatorUrl.empty() && (type == PDM_WORKFLOW_PACKAGE || type == PDM_WORKFLOW_FILE)) {
    PdmError(kComponent, "Failed to Init PDM instance as the initiator URL is empty");
    return false;
  }
  if (data.operationUrl.empty()) {
    PdmError(kComponent, "Failed to Init PDM instance as the operation URL is empty");
    return false;
  }
  if (data.initiatorData.empty() &&
      (type == PDM_WORKFLOW_PACKAGE_DATA || type == PDM_WORKFLOW_PACKAGE_DATA_OVERLAPPED)) {
    PdmError(kComponent, "Failed to Init PDM instance as the initiator data is empty");
    return false;
  }
  return true;
}

// A workflow paused with an error is not in this list, so starting it gives 30.
bool Startable(int32_t word) {
  return word == PDM_STATUS_READY || word == PDM_STATUS_STOPPED_WITH_ERROR ||
         word == PDM_STATUS_COMPLETED;
}

void ManagerThreadEntry(void* userData) {
  static_cast<PdmInstance*>(userData)->managerThreadMain();
}

// Leaves the status word of an ended or unstarted workflow as it is. Otherwise the action goes out
// first and the word becomes ready after it, which tells the manager thread to end at its next
// cycle; the join in destroy depends on that.
int32_t CancelPackageDownload(PdmInstance& instance) {
  NamedLockGuard guard(instance.lock);
  if (!instance.initialised) return -40;
  const int32_t word = instance.statusWord();
  if (word == PDM_STATUS_COMPLETED || word == PDM_STATUS_READY ||
      word == PDM_STATUS_STOPPED_WITH_ERROR) {
    PdmTrace("PDM is already complete so no need to cancel.");
    return 0;
  }
  instance.performClientAction(PDM_ACTION_CANCEL);
  instance.setStatusWord(PDM_STATUS_READY);
  return 0;
}

}  // namespace

void initPdmInitData(PdmInitData& record) { record = PdmInitData(); }

void initPdmStatus(PdmStatus& record) { record = PdmStatus(); }

void initPdmErrorInfo(PdmErrorInfo& record, int32_t code, bool userRetryable,
                      const std::string& text) {
  record.code = code;
  record.userRetryable = userRetryable;
  record.codeList = text;
  // The record may be a reused one, so the URL of an earlier failure must not stay beside the new
  // code.
  record.failedUrl.clear();
}

void createPackageDownloadManager(PdmHandle* handle) {
  // The handle owns the instance from here on, until destroy takes it back.
  if (handle != nullptr) *handle = std::make_unique<PdmInstance>().release();
}

int32_t initPackageDownloadManager(PdmHandle* handle, const PdmInitData& data) {
  if (handle == nullptr || *handle == nullptr) return -1;
  PdmInstance& instance = **handle;
  NamedLockGuard guard(instance.lock);
  // A rejected record leaves earlier init data and the initialised flag untouched.
  if (!InitDataAcceptable(data)) return -10;
  instance.initData = data;
  instance.initialised = true;
  return 0;
}

int32_t startPackageDownloadManager(PdmHandle* handle) {
  if (handle == nullptr || *handle == nullptr) return -1;
  PdmInstance& instance = **handle;
  // One start at a time; the manager thread never takes this lock.
  std::lock_guard<std::mutex> starting(instance.startMutex);
  {
    // Checked ahead of the join below, which would otherwise block for as long as a running
    // workflow lasts.
    NamedLockGuard guard(instance.lock);
    if (!instance.initialised) return -40;
    if (!Startable(instance.statusWord())) {
      PdmInfo("PDM is either running already or closed");
      return 30;
    }
  }
  // The thread of an earlier start ends at its next cycle, as its status word tells it to:
  // joined before another starts, so that two never run the workflow at once.
  instance.managerThread.Stop(nullptr, false);
  // The lock was free during the join, so the word is read and checked again. This value is also
  // the one put back if the thread cannot be made.
  NamedLockGuard guard(instance.lock);
  const int32_t word = instance.statusWord();
  if (!Startable(word)) {
    PdmInfo("PDM is either running already or closed");
    return 30;
  }
  // A failure here or in the folder step returns with the status word unchanged, so start can be
  // called again.
  if (!instance.generator.getStateList(&instance)) {
    PdmError(kComponent, "Failed to generate workflow");
    return -1;
  }
  if (!PDMWorkflowManager::prepareOperationFolder(instance)) return -1;
  // A start after a failed download tries that download again with a fresh engine handle.
  const int32_t downloaderState = instance.fileDownloader.state();
  if (downloaderState == FD_STATE_RETRYABLE_ERROR || downloaderState == FD_STATE_FATAL_ERROR) {
    instance.fileDownloader.resetDownload();
  }
  PDMWorkflowManager::restartOverlappedExtraction(instance);
  // Running from here on, so that a second start before the thread runs is refused.
  instance.setStatusWord(PDM_STATUS_RUNNING);
  if (!instance.managerThread.Start(ManagerThreadEntry, &instance, &instance.threadId)) {
    // Without this the word would stay at running with no thread behind it, and later starts would
    // be refused.
    instance.setStatusWord(word);
    PdmError(kComponent, "Could not make manager thread");
    PdmError(kComponent, "Failed to run the thread for the workflow");
    return -1;
  }
  return 0;
}

int32_t getPackageDownloadStatus(PdmHandle* handle, PdmStatus* status) {
  if (handle == nullptr || *handle == nullptr || status == nullptr) return -1;
  *status = (*handle)->statusCopy();
  return 0;
}

int32_t getPackageDownloadError(PdmHandle* handle, PdmErrorInfo* error) {
  if (handle == nullptr || *handle == nullptr || error == nullptr) return -1;
  *error = (*handle)->errorCopy();
  return 0;
}

void destroyPackageDownloadManager(PdmHandle* handle) {
  if (handle == nullptr || *handle == nullptr) return;
  std::unique_ptr<PdmInstance> instance(*handle);
  *handle = nullptr;
  CancelPackageDownload(*instance);
  PdmTrace("Workflow closed, waiting for manager thread.");
  int errorCode = 0;
  // This also fails when the manager was never started, so the warning alone does not mean that a
  // thread is stuck.
  if (!instance->managerThread.Stop(&errorCode, false)) {
    PdmWarn(kComponent, "Failed to wait for the thread. Error Code : %d", errorCode);
  }
  // Stopped once no thread can reach it any more.
  if (instance->extractManager) instance->extractManager->stop();
  // The downloader is given null before the extract manager is deleted, so that it is not left
  // with a dangling pointer.
  instance->fileDownloader.setFileExtractManager(nullptr);
  instance->extractManager.reset();
  // Files of the other workflow types are left in place here.
  if (instance->initData.workflowType == PDM_WORKFLOW_PACKAGE &&
      !instance->operationFolder.empty()) {
    DeleteDirectory(instance->operationFolder, true, nullptr, false, true);
  }
}

}  // namespace zelvo::PackageDownloadManager
