/*
 * Runs one package download on a thread of its own and lets client calls steer it.
 * managerThreadMain wakes once per cycle, takes the instance lock and has the workflow iterator do
 * one step, until the status word or the iterator ends the work. performClientAction turns a
 * pause, resume or cancel into calls on the file downloader and the extraction manager, depending
 * on the workflow state. The small setters and copy methods share the status and error records
 * under recordsMutex_.
 */
#include "download/pdm/pdm_instance.h"

#include <thread>

#include "download/pdm/file_extract_manager_zip.h"
#include "download/pdm/pdm_log.h"

namespace zelvo::PackageDownloadManager {

// The settings callback captures this and the downloader gets a bare pointer to the extraction
// manager, so the instance must stay at one address and keep that manager while a download can use
// it.
PdmInstance::PdmInstance() {
  initPdmInitData(initData);
  initPdmStatus(status_);
  initPdmErrorInfo(error_, 0, true, "");
  // Read when the extraction starts, after the validation data gave the download's segment size.
  extractManager = std::make_unique<ZipFileExtractManager>([this] {
    // statusCopy locks recordsMutex_, which is not recursive, so this callback must not run on a
    // thread that already holds it. Without a validator the segment size is given as 0.
    return FileExtractSettings{initData.extractionFolder, statusCopy().totalSize,
                               validator ? validator->getSegmentSize() : 0,
                               initData.extractionOption};
  });
  fileDownloader.setFileExtractManager(extractManager.get());
}

void PdmInstance::setStatusWord(int32_t word) {
  std::lock_guard<std::mutex> guard(recordsMutex_);
  statusWord_ = word;
  status_.status = word;
}

int32_t PdmInstance::statusWord() const {
  std::lock_guard<std::mutex> guard(recordsMutex_);
  return statusWord_;
}

void PdmInstance::setProgress(int32_t progress) {
  std::lock_guard<std::mutex> guard(recordsMutex_);
  status_.progress = progress;
}

void PdmInstance::setTotalSize(uint64_t size) {
  std::lock_guard<std::mutex> guard(recordsMutex_);
  status_.totalSize = size;
}

void PdmInstance::setExtractionProgress(uint64_t bytes) {
  std::lock_guard<std::mutex> guard(recordsMutex_);
  status_.extractionProgress = bytes;
}

PdmStatus PdmInstance::statusCopy() const {
  std::lock_guard<std::mutex> guard(recordsMutex_);
  return status_;
}

PdmErrorInfo PdmInstance::errorCopy() const {
  std::lock_guard<std::mutex> guard(recordsMutex_);
  return error_;
}

void PdmInstance::setError(const PdmErrorInfo& error) {
  std::lock_guard<std::mutex> guard(recordsMutex_);
  error_ = error;
}

// PDM_EVENT_PROGRESS carries the status record and any other type the error record. The client
// gets a pointer to the live record, not a copy, and its return value is ignored.
void PdmInstance::notify(int32_t eventType) {
  IPdmIntercept* intercept = initData.intercept;
  if (intercept == nullptr) return;
  // Only this thread writes the records, so handing them out without the records lock is safe.
  if (eventType == PDM_EVENT_PROGRESS) {
    intercept->onEvent(&eventType, &status_, sizeof(status_));
  } else {
    intercept->onEvent(&eventType, &error_, sizeof(error_));
  }
}

void PdmInstance::managerThreadMain() {
  setStatusWord(PDM_STATUS_RUNNING);
  PDMWorkflowManager manager;
  for (;;) {
    // The sleep comes before the lock is taken, and the guard ends with each pass, so other
    // threads can get the lock between two steps.
    std::this_thread::sleep_for(cycle);
    NamedLockGuard guard(lock);
    const int32_t word = statusWord();
    if ((word & (PDM_STATUS_STOPPED_WITH_ERROR | PDM_STATUS_READY | PDM_STATUS_COMPLETED)) != 0) {
      PdmTrace("The manager thread ends with status %d.", word);
      return;
    }
    // The thread stays alive but runs no step until the word changes, which it notices about one
    // cycle later.
    if (word == PDM_STATUS_PAUSED_WITH_ERROR) continue;
    if (iterator.runCurrent(manager, this) != 0) {
      // A nonzero result means the workflow has no more steps. Most workflow types end with 32;
      // the overlapped one ends with 64 or 128, depending on how its extraction went.
      int32_t done = PDM_STATUS_COMPLETED;
      if (initData.workflowType == PDM_WORKFLOW_PACKAGE_DATA_OVERLAPPED) {
        // A stopped extraction has not extracted the asset either.
        const int32_t extraction = extractManager ? extractManager->state() : EXTRACT_IDLE;
        done = extraction == EXTRACT_FAILED || extraction == EXTRACT_STOP_REQUESTED
                   ? PDM_STATUS_COMPLETED_EXTRACTION_FAILED
                   : PDM_STATUS_COMPLETED_EXTRACTED;
      }
      setStatusWord(done);
      PdmTrace("The manager thread ends with status %d.", done);
      return;
    }
  }
}

void PdmInstance::performClientAction(int32_t action) {
  int32_t state = 0;
  if (iterator.current(state) != 0) {
    PdmTrace("State machine is going to end so no need to handle any client action on that.");
    return;
  }
  // Pause and cancel act only in these three states; resume goes on in other states too.
  const bool downloadState = state == DOWNLOAD_ASSET_MANIFEST ||
                             state == DOWNLOAD_ASSET_VALIDATION || state == DOWNLOAD_ASSET;
  const int32_t fdState = fileDownloader.state();
  switch (action) {
    case PDM_ACTION_PAUSE:
      if (!downloadState) return;
      if (fdState == FD_STATE_DOWNLOADING) {
        fileDownloader.pauseDownload();
      } else {
        PdmTrace("State of file downloader is %d which is not downloading state so not taking any "
                 "step for pausing, just pausing the state machine.",
                 fdState);
      }
      return;
    case PDM_ACTION_RESUME: {
      // The validation file is fetched as a single stream, the manifest and the asset are not. In
      // other states the preference keeps its value.
      if (state == DOWNLOAD_ASSET_MANIFEST || state == DOWNLOAD_ASSET) {
        initData.preferences.isSingleStreamFileDownload = false;
      } else if (state == DOWNLOAD_ASSET_VALIDATION) {
        initData.preferences.isSingleStreamFileDownload = true;
      }
      fileDownloader.setProxyCredentials(initData.preferences.proxyUserName,
                                         initData.preferences.proxyPassword);
      if (fdState == FD_STATE_PAUSED || fdState == FD_STATE_RETRYABLE_ERROR) {
        fileDownloader.resumeDownload();
      } else if (fdState == FD_STATE_FATAL_ERROR) {
        fileDownloader.resetDownload();
        if (extractManager) extractManager->stop();
      } else {
        PdmTrace("State of file downloader is %d so not taking any step to resume, just resuming "
                 "the state machine",
                 fdState);
      }
      return;
    }
    case PDM_ACTION_CANCEL:
      if (!downloadState) return;
      fileDownloader.resetDownload();
      if (extractManager) extractManager->stop();
      return;
    default:
      return;
  }
}

}  // namespace zelvo::PackageDownloadManager
