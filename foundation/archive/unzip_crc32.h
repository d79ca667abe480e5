#ifndef FOUNDATION_ARCHIVE_UNZIP_CRC32_H_
#define FOUNDATION_ARCHIVE_UNZIP_CRC32_H_

#include <cstddef>
#include <cstdint>

// The zip CRC-32 of `size` bytes continued from `crc` (0 to start), as zlib's crc32 computes it.
// Folds 64 bytes at a time with carry-less multiplication where the processor has it: checking
// every extracted byte would otherwise cost a sixth of an extraction's time.
uint32_t UnzipCrc32(uint32_t crc, const unsigned char* data, size_t size);

#endif  // FOUNDATION_ARCHIVE_UNZIP_CRC32_H_
