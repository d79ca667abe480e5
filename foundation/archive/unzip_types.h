#ifndef FOUNDATION_ARCHIVE_UNZIP_TYPES_H_
#define FOUNDATION_ARCHIVE_UNZIP_TYPES_H_

#include <cstdint>
#include <string>

// One zip entry as the archive describes it. The name has every "\" turned into "/".
struct UnzipEntryInfo {
  std::string name;     // at most 1024 bytes
  std::string comment;  // at most 255 bytes
  uint64_t versionMadeBy = 0;
  uint64_t versionNeeded = 0;
  uint64_t flag = 0;
  uint64_t compressionMethod = 0;
  uint64_t dosDate = 0;
  uint64_t crc = 0;
  uint64_t compressedSize = 0;
  uint64_t uncompressedSize = 0;
  uint64_t internalAttributes = 0;
  uint64_t unixMode = 0;  // the external attributes shifted right by 16
  uint64_t localHeaderOffset = 0;
  bool isFolder = false;  // the name ends with "/"
};

inline constexpr int32_t kUnzipEventFileStart = 1;
inline constexpr int32_t kUnzipEventData = 2;
inline constexpr int32_t kUnzipEventEntryDone = 3;

inline constexpr int32_t kUnzipCallbackCancel = 1;
inline constexpr int32_t kUnzipCallbackSkip = 2;

// The callback's view into the handler; the texts are valid only during the callback.
struct UnzipProgressEvent {
  int32_t type = 0;
  uint64_t bytes = 0;  // bytes written by this step, for kUnzipEventData only
  void* userData = nullptr;
  std::string entryName;
  std::string targetPath;
  bool isFolder = false;
};

// Runs on the extracting thread. At kUnzipEventFileStart (and a folder's kUnzipEventEntryDone)
// kUnzipCallbackCancel stops and kUnzipCallbackSkip skips the entry; at kUnzipEventData any value
// but 0 cancels.
using UnzipProgressCallback = int32_t (*)(UnzipProgressEvent* event);

#endif  // FOUNDATION_ARCHIVE_UNZIP_TYPES_H_
