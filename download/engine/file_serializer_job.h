#ifndef DOWNLOAD_ENGINE_FILE_SERIALIZER_JOB_H_
#define DOWNLOAD_ENGINE_FILE_SERIALIZER_JOB_H_

#include <cstdint>

#include "download/engine/base_job.h"
#include "download/engine/download_segment.h"
#include "download/engine/transfer_error.h"

namespace dle {

class DownloadGlobalData;

// Writes one chunk of a downloaded segment into the temporary file, records the progress in
// the resume file and, for a segment's last chunk, asks the client to accept the segment.
// Runs on the serializer thread.
class FileSerializerJob : public BaseJob {
 public:
  explicit FileSerializerJob(int32_t index) : BaseJob(index) {}

  bool initialise(DownloadGlobalData* globalData, DownloadSegment* segment, uint64_t fileOffset,
                  uint64_t length, uint64_t bufferOffset, bool final);
  int32_t execute(int32_t threadIndex) override;

 private:
  DownloadGlobalData* globalData_ = nullptr;
  DownloadSegment* segment_ = nullptr;
  bool initialised_ = false;
  uint64_t bufferOffset_ = 0;
  uint64_t length_ = 0;
  uint64_t fileOffset_ = 0;
  bool final_ = true;
  TransferError lastError_;
};

}  // namespace dle

#endif  // DOWNLOAD_ENGINE_FILE_SERIALIZER_JOB_H_
