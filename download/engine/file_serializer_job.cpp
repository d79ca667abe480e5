/*
 * Writes one chunk of a segment's buffer to the output file and, when that chunk is the segment's
 * last, offers the whole segment to the client. An accepted segment goes back to the pool, while a
 * rejected one is queued for download again. Resume marks follow the same path, so initialise must
 * have succeeded before execute does any work.
 */
#include "download/engine/file_serializer_job.h"

#include "download/engine/download_global_data.h"
#include "download/engine/engine_log.h"

namespace dle {
namespace {

constexpr int64_t kValidationRejected = 417;

}  // namespace

bool FileSerializerJob::initialise(DownloadGlobalData* globalData, DownloadSegment* segment,
                                   uint64_t fileOffset, uint64_t length, uint64_t bufferOffset,
                                   bool final) {
  if (globalData == nullptr || segment == nullptr) {
    EngineLog(50, "DownloadJob::initialize : invalid parameters");
    return false;
  }
  globalData_ = globalData;
  segment_ = segment;
  fileOffset_ = fileOffset;
  length_ = length;
  bufferOffset_ = bufferOffset;
  final_ = final;
  initialised_ = true;
  return true;
}

int32_t FileSerializerJob::execute(int32_t) {
  if (!initialised_) return JOB_RESULT_FAILED;
  setState(JOB_RUNNING);
  DownloadGlobalData& file = *globalData_;
  // The chunk has two positions: bufferOffset_ counts from the start of the segment's memory,
  // fileOffset_ from the start of the file.
  if (!file.outputFile.writeAtOffset(fileOffset_, segment_->buffer.get() + bufferOffset_,
                                     static_cast<uint32_t>(length_))) {
    lastError_ = file.outputFile.getLastError();
    file.addErrorReport(lastError_);
    EngineLog(50, "the fileS job (%d) failed to execute ", index());
    return JOB_RESULT_FAILED;
  }
  const bool keepsResume =
      file.workingPreferences.useResumeFile && !file.workingPreferences.singleStreamActive;
  // Counts from the segment's start, not this chunk's: bufferOffset_ 32768 with length_ 16384
  // gives 49152.
  const uint64_t written = bufferOffset_ + length_;
  // Marked once its bytes are on the disk; a segment's last chunk only once the client has
  // accepted the segment.
  if (keepsResume && !final_) file.resumeFlusher.markWritten(segment_->index, written);
  if (final_) {
    DleSegmentBlock block;
    block.length = segment_->length;
    block.index = segment_->index;
    block.data = segment_->buffer.get();
    // The block borrows the segment's buffer, so the client must be asked before releaseBuffer;
    // any nonzero answer rejects.
    if (file.dispatch(DLE_EVENT_SEGMENT_WRITTEN, &block, sizeof block) != 0) {
      TransferError error;
      error.type = ERROR_SEGMENT_VALIDATION_FAILURE;
      error.code = kValidationRejected;
      error.segmentNumber = segment_->index;
      file.addErrorReport(error);
      EngineLog(50, "failed to validate the segment (%d)", index());
      segment_->clearProgress();
      file.releaseBuffer(*segment_);
      if (!file.createAndAddDownloadingJob(segment_, segment_->index, 0, true)) {
        EngineLog(50, "failed to create a new downloading job. Fatal Error");
      }
      // Earlier chunks of this segment may already be marked as written.
      if (keepsResume) file.resumeFlusher.clearSlot(segment_->index);
    } else {
      if (keepsResume) file.resumeFlusher.markWritten(segment_->index, written);
      file.bytesWritten += segment_->length;
      // Read first, because segment_ is null by the time the pool needs the slot.
      const uint64_t slot = segment_->slot;
      file.releaseBuffer(*segment_);
      segment_ = nullptr;
      file.segmentPool.freeSegmentInPool(slot);
      --file.activeSegments;
    }
  }
  // A rejected segment ends here too, since its write succeeded.
  setState(JOB_DONE);
  return JOB_RESULT_DONE;
}

}  // namespace dle
