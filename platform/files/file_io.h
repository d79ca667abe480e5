#ifndef PLATFORM_FILES_FILE_IO_H_
#define PLATFORM_FILES_FILE_IO_H_

#include <cstddef>
#include <string>
#include <string_view>

// Whole-file reads that cannot hang or exhaust memory, and complete writes. A path is opened
// without blocking (a FIFO or a device cannot hold the caller) and only a regular file is read;
// the content is read to its end, never by the size the file claims (files under /proc and /sys
// say 0), and never beyond a cap. Thread safety: no state; any thread.
namespace platform {

enum class FileReadStatus { kOk, kNotFound, kNotRegular, kTooLarge, kReadError };

struct FileReadOptions {
  size_t maxBytes = 0;
  bool followLinks = true;  // false: a link at the path itself is refused
};

// Reads the regular file at `path`; `bytes` holds it only on kOk. errno tells the reason for
// kNotFound and kReadError.
FileReadStatus ReadWholeFile(const std::string& path, const FileReadOptions& options,
                             std::string& bytes);
// The same for an open descriptor, from its current offset.
FileReadStatus ReadWholeDescriptor(int fd, size_t maxBytes, std::string& bytes);

// Writes all of `data`, going on after short writes and interruptions; false with errno set.
bool WriteAll(int fd, std::string_view data);

}  // namespace platform

#endif  // PLATFORM_FILES_FILE_IO_H_
