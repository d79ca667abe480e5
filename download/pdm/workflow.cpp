/*
 * Drives a download as a list of states chosen by workflow type. The generator holds the lists,
 * the iterator keeps the position, and the manager performs the state it is handed on the shared
 * PdmInstance. A download state is entered again and again, each pass polling the downloader,
 * until the file is complete; completeState then stores what later states need and advances the
 * iterator. An error is recorded and announced without advancing, so the failed state stays
 * current. prepareOperationFolder has to succeed first, because it sets the folder and URLs that
 * the states read.
 */
#include "download/pdm/workflow.h"

#include "download/pdm/manifest.h"
#include "download/pdm/pdm_instance.h"
#include "download/pdm/pdm_log.h"
#include "foundation/files/file_utils.h"
#include "foundation/text/string_utils.h"

namespace zelvo::PackageDownloadManager {
namespace {

constexpr char kComponent[] = "PackageDownloadManager";

// Text without a slash comes back whole, and text that ends in one gives an empty name: "a/b.bin"
// yields "b.bin", "a/" yields "".
std::string TextAfterLastSlash(const std::string& text) {
  const size_t slash = text.rfind('/');
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  std::string path = folder;
  FileUtils::AppendPathComponent(path, name);
  return path;
}

// A file name taken from a URL names one entry of the operation folder, nothing else.
bool UsableFileName(const std::string& name) {
  // Joined to the folder, an empty name or "." would mean the folder itself and ".." its parent. A
  // slash can only come from targetFileName, as a name cut from the URL has none left.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The client's name wins over the one in the URL. parseValidation checks this result and
// completeState computes it again to store it, so it must depend on nothing that changes in
// between.
std::string AssetFileName(const PdmInstance& pdm) {
  return pdm.initData.targetFileName.empty() ? TextAfterLastSlash(pdm.assetUrl)
                                             : pdm.initData.targetFileName;
}

// Turns the percentage of one state into its share of the whole operation. The weights of each
// known workflow add up to 100, and a state without a weight contributes 0. Half of DOWNLOAD_ASSET
// in a package workflow gives 50 * 70 / 100 = 35; fractions are cut off, so 33 percent of a weight
// of 5 gives 1.
int32_t WeightShare(int32_t workflowType, int32_t state, int32_t value) {
  int32_t weight = 0;
  if (workflowType == PDM_WORKFLOW_PACKAGE) {
    if (state == DOWNLOAD_ASSET_MANIFEST || state == DOWNLOAD_ASSET_VALIDATION) weight = 5;
    if (state == DOWNLOAD_ASSET) weight = 70;
    if (state == EXECUTE_ASSET_ACTIONS) weight = 20;
  } else if (workflowType == PDM_WORKFLOW_FILE) {
    if (state == DOWNLOAD_ASSET) weight = 100;
  } else if (workflowType == PDM_WORKFLOW_PACKAGE_DATA ||
             workflowType == PDM_WORKFLOW_PACKAGE_DATA_OVERLAPPED) {
    if (state == DOWNLOAD_ASSET_VALIDATION) weight = 5;
    if (state == DOWNLOAD_ASSET) weight = 95;
  }
  return value * weight / 100;
}

// The false stands where reportDownloadError passes the downloader's user-retryable flag: fetching
// the same data again by hand is not offered, and the operation stops instead of pausing.
PdmErrorInfo UnusableDataError() {
  PdmErrorInfo record;
  initPdmErrorInfo(record, PDM_ERROR_UNUSABLE_DATA, false, "");
  return record;
}

}  // namespace

// The order in each list is a contract: a state relies on fields that completeState filled in for
// the states before it. The package data workflows begin with parsing because the client supplies
// the manifest text itself.
PDMWorkflowGenerator::PDMWorkflowGenerator() {
  lists_[PDM_WORKFLOW_PACKAGE] = {DOWNLOAD_ASSET_MANIFEST, PARSE_ASSET_MANIFEST,
                                  DOWNLOAD_ASSET_VALIDATION, PARSE_ASSET_VALIDATION,
                                  DOWNLOAD_ASSET, EXECUTE_ASSET_ACTIONS, FINISH_WORKFLOW};
  lists_[PDM_WORKFLOW_FILE] = {DOWNLOAD_ASSET, VALIDATE_ASSET_SIGNATURE, FINISH_WORKFLOW};
  lists_[PDM_WORKFLOW_PACKAGE_DATA] = {PARSE_ASSET_MANIFEST,  DOWNLOAD_ASSET_VALIDATION,
                                       PARSE_ASSET_VALIDATION, CHECK_ASSET_DOWNLOADED,
                                       DOWNLOAD_ASSET,         EXECUTE_ASSET_ACTIONS,
                                       FINISH_WORKFLOW};
  // Extraction starts just before the download so that both run side by side. checkAssetDownloaded
  // skips ahead by a fixed number of entries in this list and the one above, so a state inserted
  // after CHECK_ASSET_DOWNLOADED means changing those numbers as well.
  lists_[PDM_WORKFLOW_PACKAGE_DATA_OVERLAPPED] = {
      PARSE_ASSET_MANIFEST,        DOWNLOAD_ASSET_VALIDATION, PARSE_ASSET_VALIDATION,
      CHECK_ASSET_DOWNLOADED,      START_OVERLAPPED_EXTRACTION, DOWNLOAD_ASSET,
      WAIT_OVERLAPPED_EXTRACTION,  EXECUTE_ASSET_ACTIONS,     FINISH_WORKFLOW};
}

// An unknown workflow type still returns true but leaves an empty list, so the iterator is at its
// end from the start. A null instance keeps the previous list.
bool PDMWorkflowGenerator::getStateList(const PdmInstance* instance) {
  if (instance == nullptr) return false;
  const auto found = lists_.find(instance->initData.workflowType);
  stateList_ = found == lists_.end() ? std::vector<int32_t>() : found->second;
  return true;
}

// Returns 1 once the list is used up, 0 if a state was run. The index is not moved here: the
// manager advances the instance's iterator when the state is done, so a state still in progress is
// run again by the next call.
int32_t WorkflowStateIterator::runCurrent(WorkflowManagerBase& manager, PdmInstance* instance) {
  const auto& list = generator_->stateList();
  if (index_ >= list.size()) return 1;
  manager.handleState(list[index_], instance, index_);
  return 0;
}

// At the end of the list the output is left untouched, so callers must look at the return value
// first.
int32_t WorkflowStateIterator::current(int32_t& state) const {
  const auto& list = generator_->stateList();
  if (index_ >= list.size()) return 1;
  state = list[index_];
  return 0;
}

bool PDMWorkflowManager::prepareOperationFolder(PdmInstance& instance) {
  const PdmInitData& data = instance.initData;
  const size_t slash = data.initiatorUrl.rfind('/');
  // The final slash is dropped: "a/b/m.xml" gives "a/b". parseValidation puts a relative asset URL
  // directly behind this, so that URL has to begin with a slash of its own.
  instance.baseUrl = slash == std::string::npos ? "" : data.initiatorUrl.substr(0, slash);
  switch (data.workflowType) {
    case PDM_WORKFLOW_PACKAGE_DATA:
    case PDM_WORKFLOW_PACKAGE_DATA_OVERLAPPED:
      // For package data the folder must already exist; unlike the file workflow, it is not
      // created here.
      if (!FileUtils::PathExists(data.operationUrl)) {
        PdmTrace("operation location does not exist.");
        return false;
      }
      instance.manifestXml = data.initiatorData;
      instance.operationFolder = data.operationUrl;
      return true;
    case PDM_WORKFLOW_FILE: {
      if (!FileUtils::PathExists(data.operationUrl)) {
        PdmTrace("operation location does not exist so making one.");
        if (!FileUtils::CreateDirectoryPath(data.operationUrl, false)) {
          PdmError(kComponent, "Filed to create directory at path: %s", data.operationUrl.c_str());
          return false;
        }
      }
      // This workflow has no manifest or validation states, so the fields those would fill are set
      // here, before DOWNLOAD_ASSET reads them.
      instance.assetUrl = data.initiatorUrl;
      instance.assetSizeRequestUrl = data.headUrl;
      instance.operationFolder = data.operationUrl;
      instance.assetFileName =
          data.targetFileName.empty() ? TextAfterLastSlash(data.initiatorUrl) : data.targetFileName;
      instance.assetFilePath = instance.operationFolder + "/" + instance.assetFileName;
      return true;
    }
    case PDM_WORKFLOW_PACKAGE: {
      instance.manifestUrl = data.initiatorUrl;
      // A start after a failure goes on in the folder that holds what was fetched so far.
      if (!instance.operationFolder.empty()) return true;
      std::string folder;
      if (!FileUtils::GetFolderPath(FOLDER_TMP, folder)) {
        PdmError(kComponent, "Failed to get temp location for download operations");
        return false;
      }
      // A folder of its own for each operation keeps the fixed names manifest.xml and
      // validation.xml from colliding with those of another one.
      std::string guid;
      if (!StringUtils::utilCreateGUID(guid)) {
        PdmError(kComponent, "Failed to generate GUIDString for download operations");
        return false;
      }
      if (!FileUtils::AppendPathComponent(folder, guid)) {
        PdmError(kComponent, "Failed to append GUID String to temp path");
        return false;
      }
      if (!FileUtils::CreateDirectoryPath(folder, false)) {
        PdmError(kComponent, "Failed to create directory at %s", folder.c_str());
        return false;
      }
      // Set only once the folder exists. After a failure above it stays empty, so the next start
      // tries a new folder instead of taking the early return.
      instance.operationFolder = folder;
      PdmTrace("GUID String generated for download operations is %s", guid.c_str());
      return true;
    }
    default:
      return true;
  }
}

// Runs one pass of a state and does not wait for a transfer to end. state_ is stored first because
// pollFileDownloader and completeState use it to tell which state they are working for.
void PDMWorkflowManager::handleState(int32_t state, PdmInstance* instance, uint32_t /*index*/) {
  state_ = state;
  instance_ = instance;
  if (instance == nullptr) return;
  PdmInstance& pdm = *instance;
  FileDownloader& downloader = pdm.fileDownloader;
  switch (state) {
    case DOWNLOAD_ASSET_MANIFEST:
      if (!downloader.started()) {
        dle::DlePreferences preferences = pdm.initData.preferences;
        // Changed in a copy, so the asset download later still gets the client's own choice.
        preferences.isSingleStreamFileDownload = true;
        if (downloader.setDownloadInfo(pdm.manifestUrl, pdm.operationFolder, "manifest.xml", "")) {
          downloader.setPreferences(preferences);
        }
      }
      // A true result only means that no error was reported, so the downloader's state must be
      // asked as well before the state may complete.
      if (pollFileDownloader(pdm) && downloader.state() == FD_STATE_COMPLETE) completeState(pdm);
      return;
    case PARSE_ASSET_MANIFEST: {
      const int32_t type = pdm.initData.workflowType;
      if (!parseDownloadManifest(pdm, type == PDM_WORKFLOW_PACKAGE || type == PDM_WORKFLOW_FILE)) {
        reportError(pdm, UnusableDataError(), false);
        return;
      }
      // completeState reads both URLs from pdm.asset, so a successful parse must have set it.
      completeState(pdm);
      return;
    }
    case DOWNLOAD_ASSET_VALIDATION:
      if (!downloader.started()) {
        dle::DlePreferences preferences = pdm.initData.preferences;
        preferences.isSingleStreamFileDownload = true;
        preferences.overlappedExtraction = false;
        if (pdm.initData.addUserAgent) preferences.customHeaders["User-Agent"] = buildPdmUserAgent();
        if (downloader.setDownloadInfo(pdm.validationUrl, pdm.operationFolder, "validation.xml",
                                       "")) {
          downloader.setPreferences(preferences);
        }
      }
      if (pollFileDownloader(pdm) && downloader.state() == FD_STATE_COMPLETE) completeState(pdm);
      return;
    case PARSE_ASSET_VALIDATION:
      parseValidation(pdm);
      return;
    case CHECK_ASSET_DOWNLOADED:
      checkAssetDownloaded(pdm);
      return;
    case START_OVERLAPPED_EXTRACTION:
      if (pdm.extractManager) {
        pdm.extractManager->setup(pdm.assetUrl, pdm.operationFolder, pdm.assetFileName);
        pdm.extractManager->start();
      }
      completeState(pdm);
      return;
    case DOWNLOAD_ASSET:
      if (!downloader.started()) handOverAsset(pdm);
      if (pollFileDownloader(pdm) && downloader.state() == FD_STATE_COMPLETE) completeState(pdm);
      return;
    case WAIT_OVERLAPPED_EXTRACTION: {
      // Without an extract manager there is nothing to wait for, so the state counts as completed.
      // A failed extraction raises no error here either; the workflow goes on to the asset's
      // actions.
      const int32_t extractState = pdm.extractManager ? pdm.extractManager->state() : EXTRACT_COMPLETED;
      // Copied on the last pass too, or the record would keep the count of the pass before.
      if (pdm.extractManager) pdm.setExtractionProgress(pdm.extractManager->extractedBytes());
      // A stopped extraction never completes: the wait ends with it.
      if (extractState == EXTRACT_COMPLETED || extractState == EXTRACT_FAILED ||
          extractState == EXTRACT_STOP_REQUESTED) {
        completeState(pdm);
      }
      return;
    }
    case VALIDATE_ASSET_SIGNATURE:
      if (validateAssetSignature(pdm, true)) {
        completeState(pdm);
      } else {
        PdmErrorInfo record;
        initPdmErrorInfo(record, PDM_ERROR_SIGNER, false, "");
        reportError(pdm, record, false);
      }
      return;
    case EXECUTE_ASSET_ACTIONS:
      executeActions(instance);
      return;
    case FINISH_WORKFLOW:
      // completeState does nothing for this state but advance beyond the last entry, after which
      // runCurrent returns 1.
      completeState(pdm);
      return;
    default:
      PdmWarn(kComponent, "Unknown state %d received by PDM workflow Manager", state);
      return;
  }
}

// Acts only while DOWNLOAD_ASSET is the current state. Before that START_OVERLAPPED_EXTRACTION
// will start the extraction anyway, and after it the download is over. An extraction that neither
// stopped nor failed is left alone, so it is not set up twice.
void PDMWorkflowManager::restartOverlappedExtraction(PdmInstance& pdm) {
  if (pdm.initData.workflowType != PDM_WORKFLOW_PACKAGE_DATA_OVERLAPPED || !pdm.extractManager) {
    return;
  }
  int32_t state = 0;
  if (pdm.iterator.current(state) != 0 || state != DOWNLOAD_ASSET) return;
  const int32_t extraction = pdm.extractManager->state();
  if (extraction != EXTRACT_STOP_REQUESTED && extraction != EXTRACT_FAILED) return;
  PdmTrace("The overlapped extraction is started again with the download.");
  pdm.extractManager->setup(pdm.assetUrl, pdm.operationFolder, pdm.assetFileName);
  pdm.extractManager->start();
}

void PDMWorkflowManager::parseValidation(PdmInstance& pdm) {
  // The downloader was lent a raw pointer to the validator, so it has to let go before reset()
  // destroys the object.
  pdm.fileDownloader.setSegmentValidator(nullptr);
  pdm.validator.reset();
  pdm.validator = pdm.validatorFactory.createFromValidationFile(pdm.validationFilePath);
  if (!pdm.validator) {
    PdmWarn(kComponent, "Validation data for asset sequence number %u could not be initialized",
            static_cast<unsigned>(pdm.asset->getSequenceNumber()));
    reportError(pdm, UnusableDataError(), false);
    return;
  }
  // The engine would clamp any other segment size and then reject every segment.
  const uint64_t segmentSize = pdm.validator->getSegmentSize();
  if (segmentSize < dle::kMinSegmentSize || segmentSize > dle::kMaxSegmentSize) {
    PdmError(kComponent, "The segment size %u of the validation data cannot be downloaded",
             static_cast<unsigned>(segmentSize));
    reportError(pdm, UnusableDataError(), false);
    return;
  }
  // The manifest and the validation data each state a size for the asset. If they disagree, the
  // digests cannot belong to the file about to be fetched.
  if (pdm.validator->getTotalDataSize() != pdm.asset->getAssetSize()) {
    PdmError(kComponent, "The size of asset does not match with the size in the validator");
    reportError(pdm, UnusableDataError(), false);
    return;
  }
  // Only a URL that does not start with "http" is taken as relative. Once joined to a base that
  // does, it passes this test, so parsing again after an error does not prefix it twice.
  if (pdm.assetUrl.rfind("http", 0) != 0) pdm.assetUrl = pdm.baseUrl + pdm.assetUrl;
  const std::string name = AssetFileName(pdm);
  if (!UsableFileName(name)) {
    PdmError(kComponent, "The asset file name '%s' cannot be used", name.c_str());
    reportError(pdm, UnusableDataError(), false);
    return;
  }
  completeState(pdm);
  PdmTrace("Download Start %s", assetDisplayName(*pdm.asset).c_str());
}

void PDMWorkflowManager::checkAssetDownloaded(PdmInstance& pdm) {
  const std::string path = pdm.operationFolder + "/" + pdm.assetFileName;
  // The validator is present here because PARSE_ASSET_VALIDATION, which comes earlier in both
  // lists, does not complete without one.
  if (pdm.validator->validateFile(path)) {
    PdmInfo("Asset is already downloaded and validated at '%s'", path.c_str());
    // Credits the full weight of the download that is about to be skipped; otherwise progress
    // would stay short of 100.
    reportProgress(pdm, DOWNLOAD_ASSET, 100, true);
    // Go on after the download; for the overlapped workflow also past its extraction, which
    // the asset's actions then do.
    const int32_t skip = pdm.initData.workflowType == PDM_WORKFLOW_PACKAGE_DATA_OVERLAPPED ? 4 : 2;
    // From CHECK_ASSET_DOWNLOADED at index 3, two steps reach EXECUTE_ASSET_ACTIONS at index 5 of
    // the plain list, and four steps reach it at index 7 of the overlapped one.
    for (int32_t i = 0; i < skip; ++i) pdm.iterator.advance();
    return;
  }
  // Whatever lies there failed the check, by size or by digest, so it is removed before the
  // download writes to the same path.
  FileUtils::DeleteFile(path);
  pdm.iterator.advance();
}

// Prepares the shared downloader for the asset. If it refuses the URL and folder, no preferences,
// validator or size are set.
void PDMWorkflowManager::handOverAsset(PdmInstance& pdm) {
  FileDownloader& downloader = pdm.fileDownloader;
  if (!downloader.setDownloadInfo(pdm.assetUrl, pdm.operationFolder, pdm.assetFileName,
                                  pdm.assetSizeRequestUrl)) {
    return;
  }
  dle::DlePreferences preferences = pdm.initData.preferences;
  // Segments are checked against the validation data, so they must have its size.
  if (pdm.validator) preferences.segmentSize = pdm.validator->getSegmentSize();
  downloader.setPreferences(preferences);
  // The pointer is lent, not handed over: the instance keeps ownership. It is null when no
  // validation data was parsed, as in the file workflow.
  downloader.setSegmentValidator(pdm.validator.get());
  if (preferences.isSingleStreamFileDownload) {
    // The size from the manifest takes precedence over the client's, where 0 means that none was
    // given.
    if (pdm.asset) {
      downloader.setExpectedSize(pdm.asset->getAssetSize());
    } else if (pdm.initData.expectedFileSize != 0) {
      downloader.setExpectedSize(pdm.initData.expectedFileSize);
    }
  }
}

void PDMWorkflowManager::executeActions(PdmInstance* instance) {
  if (instance == nullptr) {
    PdmError(kComponent, "assetDownloadManager parameter is null.");
    return;
  }
  if (!instance->asset) {
    PdmError(kComponent, "asset parameter is null.");
    return;
  }
  const std::string name = assetDisplayName(*instance->asset);
  PdmTrace("Download END %s", name.c_str());
  PdmTrace("Extraction Start %s", name.c_str());
  int32_t kind = 0;
  uint64_t extended = 0;
  // The actions run within this call. On failure kind selects the error: 0 gives PDM_ERROR_ACTION,
  // any other value PDM_ERROR_EXTRACT.
  if (instance->asset->runActions(kind, extended) == ACTION_FAILED) {
    PdmErrorInfo record;
    initPdmErrorInfo(record, kind == 0 ? PDM_ERROR_ACTION : PDM_ERROR_EXTRACT, false, "");
    reportError(*instance, record, false);
    return;
  }
  completeState(*instance);
  PdmTrace("Extraction End %s", name.c_str());
}

// Moves the downloader on by at most one step per call: prepare, then start, then report progress.
// Returns false only after an error has been reported, so callers must not report it again.
bool PDMWorkflowManager::pollFileDownloader(PdmInstance& pdm) {
  FileDownloader& downloader = pdm.fileDownloader;
  switch (downloader.state()) {
    case FD_STATE_NEW:
    case FD_STATE_CREATED:
    case FD_STATE_INITIALISED:
      if (!downloader.prepareDownload()) {
        reportDownloadError(pdm);
        return false;
      }
      return true;
    case FD_STATE_READY:
      if (!downloader.startDownload()) {
        reportDownloadError(pdm);
        return false;
      }
      return true;
    case FD_STATE_DOWNLOADING:
      // state_ decides the weight, so the same percentage moves the total far less for a manifest
      // than for the asset.
      reportProgress(pdm, state_, static_cast<int32_t>(downloader.progressPercent()), false);
      if (state_ == DOWNLOAD_ASSET && pdm.initData.preferences.overlappedExtraction &&
          pdm.extractManager) {
        pdm.setExtractionProgress(pdm.extractManager->extractedBytes());
      }
      return true;
    // Both kinds are reported alike; whether the operation pauses or stops follows from the
    // downloader's user-retryable flag.
    case FD_STATE_RETRYABLE_ERROR:
    case FD_STATE_FATAL_ERROR:
      PdmWarn(kComponent, "Manifest file could not be downloaded");
      reportDownloadError(pdm);
      return false;
    case FD_STATE_COMPLETE:
      PdmTrace("Download Complete for the file");
      return true;
    default:
      return true;
  }
}

// Stores the results of the state in state_ and advances last, so the next state finds its inputs
// ready.
void PDMWorkflowManager::completeState(PdmInstance& pdm) {
  switch (state_) {
    case DOWNLOAD_ASSET_MANIFEST:
      // The name must match the one passed to setDownloadInfo for this state.
      pdm.manifestFilePath = JoinPath(pdm.operationFolder, "manifest.xml");
      // One downloader serves all download states, and each sets its URL only while started() is
      // false. Without the reset the next one would not hand over its own file.
      pdm.fileDownloader.resetDownload();
      reportProgress(pdm, state_, 100, true);
      PdmTrace("DOWNLOAD_ASSET_MANIFEST done");
      break;
    case PARSE_ASSET_MANIFEST:
      pdm.validationUrl = pdm.asset->getValidationDataUrl();
      pdm.assetUrl = pdm.asset->getAssetUrl();
      PdmTrace("Pasring manifest state done");
      break;
    case DOWNLOAD_ASSET_VALIDATION:
      pdm.validationFilePath = JoinPath(pdm.operationFolder, "validation.xml");
      pdm.fileDownloader.resetDownload();
      reportProgress(pdm, state_, 100, true);
      PdmTrace("DOWNLOAD_ASSET_VALIDATION state done");
      break;
    case PARSE_ASSET_VALIDATION:
      pdm.assetFileName = AssetFileName(pdm);
      pdm.assetFilePath = pdm.operationFolder + "/" + pdm.assetFileName;
      // Must happen before the asset's actions run, as they work on the local file.
      pdm.asset->setLocalPaths(pdm.assetFilePath, pdm.initData.operationUrl);
      PdmTrace("validation parsing done done");
      break;
    case START_OVERLAPPED_EXTRACTION:
      PdmTrace("asset overlapped extraction started");
      break;
    case DOWNLOAD_ASSET:
      pdm.fileDownloader.resetDownload();
      reportProgress(pdm, state_, 100, true);
      PdmTrace("Asset download state done");
      break;
    case WAIT_OVERLAPPED_EXTRACTION:
      PdmTrace("asset overlapped extraction completed");
      break;
    case VALIDATE_ASSET_SIGNATURE:
      PdmTrace("asset signature validation done");
      break;
    case EXECUTE_ASSET_ACTIONS:
      reportProgress(pdm, state_, 100, true);
      PdmTrace("asset execution state done");
      break;
    default:
      break;
  }
  pdm.iterator.advance();
}

// Adds the share of the current state to that of the finished ones. Only a rise is stored and
// announced, so progress never falls and repeated polls stay silent. In a package workflow, 10
// from the manifest and validation files plus half of the asset's 70 gives 45.
void PDMWorkflowManager::reportProgress(PdmInstance& instance, int32_t state, int32_t percent,
                                        bool done) {
  const int32_t share = WeightShare(instance.initData.workflowType, state, done ? 100 : percent);
  if (instance.accumulatedProgress + share > instance.statusCopy().progress) {
    instance.setProgress(instance.accumulatedProgress + share);
    instance.notify(PDM_EVENT_PROGRESS);
  }
  // Added even when no event was sent, since later states build on this sum.
  if (done) instance.accumulatedProgress += share;
}

// The record is a copy, so adding keys does not touch the caller's. For a download error the keys
// go in as G, PS and P, each ahead of the one before, which leaves P at the front.
void PDMWorkflowManager::reportError(PdmInstance& instance, PdmErrorInfo record,
                                     bool withEngineCodes) {
  if (withEngineCodes) {
    PrependKeyNumberToList("PS", static_cast<int32_t>(instance.engineExtendedCode),
                           record.codeList);
  }
  PrependKeyNumberToList("P", record.code, record.codeList);
  // The error is stored before the status word: a client that sees the word reads it at once.
  instance.setError(record);
  instance.setStatusWord(record.userRetryable ? PDM_STATUS_PAUSED_WITH_ERROR
                                              : PDM_STATUS_STOPPED_WITH_ERROR);
  instance.notify(PDM_EVENT_ERROR);
}

// Translates the engine's code into the one clients see, while the original is kept under the key
// G. For example -70 becomes PDM_ERROR_FILE_EXISTS, -45 is passed on unchanged, and a code not
// listed becomes PDM_ERROR_ENGINE.
void PDMWorkflowManager::reportDownloadError(PdmInstance& instance) {
  const FileDownloader& downloader = instance.fileDownloader;
  const int32_t engineCode = downloader.lastErrorCode();
  int32_t code = PDM_ERROR_ENGINE;
  switch (engineCode) {
    case -100:
      PdmWarn(kComponent,
              "File already exist. This should not happen because packages is downloaded in new "
              "GUID folder and file is send by client so should not be there already.");
      code = PDM_ERROR_FILE_EXISTS;
      break;
    case -90:
    case -80:
    case -70:
      code = PDM_ERROR_FILE_EXISTS;
      break;
    case -60:
    case -50:
    case -45:
    case -30:
    case -20:
    case -15:
    case -10:
    case -8:
    case -4:
      code = engineCode;
      break;
    default:
      break;
  }
  PdmErrorInfo record;
  initPdmErrorInfo(record, code, downloader.lastUserRetryable(), "");
  PrependKeyNumberToList("G", engineCode, record.codeList);
  // Has to be set before reportError, which reads it for the PS key.
  instance.engineExtendedCode = downloader.lastExtendedCode();
  record.failedUrl = downloader.url();
  reportError(instance, record, true);
}

}  // namespace zelvo::PackageDownloadManager
