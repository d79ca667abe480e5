#ifndef DOWNLOAD_PDM_FILE_DOWNLOADER_H_
#define DOWNLOAD_PDM_FILE_DOWNLOADER_H_

#include <atomic>
#include <cstdint>
#include <string>

#include "download/engine/download_engine.h"

namespace zelvo::PackageDownloadManager {

class FileExtractManager;
class ValidatorBase;

enum FileDownloaderState : int32_t {
  FD_STATE_NEW = 0,
  FD_STATE_CREATED = 1,
  FD_STATE_INITIALISED = 2,
  FD_STATE_READY = 3,
  FD_STATE_DOWNLOADING = 4,
  FD_STATE_PAUSED = 5,
  FD_STATE_RETRYABLE_ERROR = 7,
  FD_STATE_FATAL_ERROR = 8,
  FD_STATE_COMPLETE = 9,
};

// "Orvane/<version>/Mac-<major>.<minor>" of the running system.
std::string buildPdmUserAgent();

// Drives one file at a time through the download engine and keeps a small state machine that
// the workflow polls. Every downloader of the process shares one engine library, initialised by
// the first user and ended by the last.
// Thread safety: the operations run on the manager thread; onEvent runs on engine threads and
// writes only the atomic fields, each event its fields first and the state last.
class FileDownloader : public dle::IDleIntercept {
 public:
  FileDownloader() = default;
  ~FileDownloader() override;
  FileDownloader(const FileDownloader&) = delete;
  FileDownloader& operator=(const FileDownloader&) = delete;

  bool setDownloadInfo(const std::string& url, const std::string& targetFolder,
                       const std::string& targetFileName, const std::string& sizeRequestUrl);
  void setPreferences(const dle::DlePreferences& preferences);
  // The previous validator; null, with nothing changed, when `validator` is the current one.
  const ValidatorBase* setSegmentValidator(const ValidatorBase* validator);
  void setExpectedSize(uint64_t size) { totalSize_ = size; }
  int32_t setProxyCredentials(const std::string& user, const std::string& password);
  void setFileExtractManager(FileExtractManager* manager) { extractManager_ = manager; }

  bool prepareDownload();
  bool startDownload();
  bool pauseDownload();
  bool resumeDownload();
  bool resetDownload();

  int32_t state() const { return state_.load(); }
  bool started() const { return started_; }
  int32_t lastErrorCode() const { return errorCode_.load(); }
  int64_t lastExtendedCode() const { return extendedCode_.load(); }
  bool lastUserRetryable() const { return userRetryable_.load(); }
  const std::string& url() const { return session_.serverfullpath; }
  const dle::DlePreferences& preferences() const { return preferences_; }
  float progressPercent() const;

  int32_t onEvent(uint32_t eventId, const void* data, uint64_t size) override;

 private:
  void rememberEngineError();
  void closeHandle();
  void announceEverySegment();

  dle::DleFileDownloader handle_ = nullptr;
  dle::DownloadSession session_;
  std::atomic<uint64_t> totalSize_{0};
  std::atomic<uint64_t> bytesDone_{0};
  std::atomic<uint64_t> segmentSize_{0};  // as the engine numbers this download's segments
  bool started_ = false;
  bool rangeSupport_ = false;
  std::atomic<int32_t> state_{FD_STATE_NEW};
  dle::DlePreferences preferences_;
  std::atomic<const ValidatorBase*> validator_{nullptr};
  FileExtractManager* extractManager_ = nullptr;
  std::atomic<int32_t> errorCode_{0};
  std::atomic<int64_t> extendedCode_{0};
  std::atomic<bool> userRetryable_{false};
  bool libraryUser_ = false;
};

}  // namespace zelvo::PackageDownloadManager

#endif  // DOWNLOAD_PDM_FILE_DOWNLOADER_H_
