#ifndef FOUNDATION_ARCHIVE_DISK_IMAGE_FORMAT_H_
#define FOUNDATION_ARCHIVE_DISK_IMAGE_FORMAT_H_

#include <array>
#include <cstdint>
#include <string>

#include "platform/bundle/plist_value.h"

// Our disk-image file: a zip archive (the data fork) from offset 0, then an XML property list,
// then a 512-byte trailer laid out as the platform's image trailer ("koly", numbers
// big-endian), so readers of that trailer find the property list through it.
//
// Every offset and length read from a trailer is outside input: ranges are checked against the
// file size without overflow and the property list is capped.
inline constexpr uint64_t kDiskImageTrailerSize = 512;
inline constexpr uint64_t kMaxDiskImagePropertyListSize = 16u << 20;

// The trailer fields this program reads and writes.
struct DiskImageTrailer {
  bool hasSignature = false;  // "koly", version 4, header size 512
  uint64_t dataForkOffset = 0;
  uint64_t dataForkLength = 0;
  uint64_t xmlOffset = 0;
  uint64_t xmlLength = 0;
};

std::array<uint8_t, kDiskImageTrailerSize> EncodeDiskImageTrailer(const DiskImageTrailer& trailer);
DiskImageTrailer DecodeDiskImageTrailer(const std::array<uint8_t, kDiskImageTrailerSize>& bytes);

// True when [offset, offset + length) lies inside `size` bytes.
bool IsRangeInside(uint64_t offset, uint64_t length, uint64_t size);

// Reads the last 512 bytes of the open file of `fileSize` bytes; false when it is shorter or
// the read fails.
bool ReadDiskImageTrailer(int fd, uint64_t fileSize, DiskImageTrailer& trailer);

// Reads the property list the trailer points to, cut at its first NUL byte. False when the
// range leaves the file, is larger than the cap, or cannot be read.
bool ReadDiskImagePropertyList(int fd, uint64_t fileSize, const DiskImageTrailer& trailer,
                               std::string& text);

// The checks an image must pass before its data fork is trusted: signature, a data fork from
// offset 0, then the property list, both before the trailer. `reason` says what failed.
bool CheckDiskImageLayout(const DiskImageTrailer& trailer, uint64_t fileSize, std::string& reason);

// `path` in the form the disk-image tool records image paths and mount points and its clients
// compare them in: links, "." and ".." resolved as far as the path exists, no trailing "/".
std::string StandardizedImagePath(const std::string& path);

// Writes an image at `imagePath` from the zip archive at `dataForkPath` and `properties`,
// through a temporary file renamed over the path. False with `error` set on failure.
bool WriteDiskImage(const std::string& imagePath, const std::string& dataForkPath,
                    const platform::PlistValue& properties, std::string& error);

#endif  // FOUNDATION_ARCHIVE_DISK_IMAGE_FORMAT_H_
