#ifndef DOWNLOAD_PDM_PDM_INSTANCE_H_
#define DOWNLOAD_PDM_PDM_INSTANCE_H_

#include <pthread.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "download/pdm/asset.h"
#include "download/pdm/file_downloader.h"
#include "download/pdm/file_extract_manager.h"
#include "download/pdm/pdm_types.h"
#include "download/pdm/validator.h"
#include "download/pdm/workflow.h"
#include "foundation/threads/named_lock.h"
#include "foundation/threads/utility_thread.h"

namespace zelvo::PackageDownloadManager {

// The manager object behind a handle. The workflow works on its fields one step at a time with
// `lock` held; the status and error records are also guarded by `recordsMutex`, which client
// reads take, so a copy is never half written and a read never waits for a long step.
class PdmInstance {
 public:
  PdmInstance();
  PdmInstance(const PdmInstance&) = delete;
  PdmInstance& operator=(const PdmInstance&) = delete;

  // Sets the status word and the status record's copy together.
  void setStatusWord(int32_t word);
  int32_t statusWord() const;
  void setProgress(int32_t progress);
  void setTotalSize(uint64_t size);
  void setExtractionProgress(uint64_t bytes);
  PdmStatus statusCopy() const;
  PdmErrorInfo errorCopy() const;
  void setError(const PdmErrorInfo& error);
  // Raises a client event with the record of that event.
  void notify(int32_t eventType);
  // Runs the workflow until it completes, fails or is cancelled.
  void managerThreadMain();
  void performClientAction(int32_t action);

  int32_t accumulatedProgress = 0;
  bool initialised = false;
  int64_t engineExtendedCode = 0;
  PdmInitData initData;
  std::string baseUrl;
  std::string operationFolder;
  std::string manifestUrl;
  std::string manifestVersion;
  std::string manifestFilePath;
  std::string manifestXml;
  std::string validationUrl;
  std::string validationFilePath;
  std::string assetUrl;
  std::string assetSizeRequestUrl;
  std::string assetFileName;
  std::string assetFilePath;
  AssetFactory assetFactory;
  ValidatorFactory validatorFactory;
  std::unique_ptr<ValidatorBase> validator;
  std::unique_ptr<AssetBase> asset;
  PDMWorkflowGenerator generator;
  UtilityThread managerThread{false};
  pthread_t threadId{};
  WorkflowStateIterator iterator{&generator};
  // Declared after the validator: its engine handle is closed before the validator goes.
  FileDownloader fileDownloader;
  std::unique_ptr<FileExtractManager> extractManager;
  NamedLock lock{""};
  // Held by a start from its first check until its thread runs.
  std::mutex startMutex;
  // One manager-thread cycle; tests shorten it.
  std::chrono::milliseconds cycle{100};

 private:
  mutable std::mutex recordsMutex_;
  PdmStatus status_;
  PdmErrorInfo error_;
  int32_t statusWord_ = PDM_STATUS_READY;
};

}  // namespace zelvo::PackageDownloadManager

#endif  // DOWNLOAD_PDM_PDM_INSTANCE_H_
