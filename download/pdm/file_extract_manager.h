#ifndef DOWNLOAD_PDM_FILE_EXTRACT_MANAGER_H_
#define DOWNLOAD_PDM_FILE_EXTRACT_MANAGER_H_

#include <cstdint>
#include <string>

namespace zelvo::PackageDownloadManager {

enum ExtractState : int32_t {
  EXTRACT_IDLE = 0,
  EXTRACT_STOP_REQUESTED = 1,
  EXTRACT_RUNNING = 2,
  EXTRACT_COMPLETED = 3,
  EXTRACT_FAILED = 4,
};

// What the workflow and the file downloader need of the extraction that unpacks a zip asset
// while it is still downloading. A manager without one runs the overlapped workflow with the
// asset's own actions doing the extraction after the download.
class FileExtractManager {
 public:
  virtual ~FileExtractManager() = default;
  virtual void setup(const std::string& sourceUrl, const std::string& targetFolder,
                     const std::string& targetFileName) = 0;
  virtual bool start() = 0;
  // Called on engine threads for every segment written to disk.
  virtual void markSegmentDownloaded(int32_t segmentIndex) = 0;
  virtual void stop() = 0;
  virtual int32_t state() const = 0;
  virtual uint64_t extractedBytes() const = 0;
};

}  // namespace zelvo::PackageDownloadManager

#endif  // DOWNLOAD_PDM_FILE_EXTRACT_MANAGER_H_
