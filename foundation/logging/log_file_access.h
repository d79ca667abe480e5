#ifndef FOUNDATION_LOGGING_LOG_FILE_ACCESS_H_
#define FOUNDATION_LOGGING_LOG_FILE_ACCESS_H_

#include <sys/stat.h>

#include <cstddef>
#include <string>

#include "platform/files/scoped_fd.h"

// Link-safe access to log files. A log lives in the console user's Logs folder, which that user
// can change while a root process writes there: so folders are reached through the link-safe
// folder walk, the last component is never followed, and only a regular file with a single
// name is written, emptied or read. A root process thus never writes through anything the user
// planted. Failures leave errno set.
namespace tarvo::log_file {

// Applies the log's link rule to `path`: false when a folder above it is a symbolic link;
// a link at the path itself is deleted (false when that fails). `wasLink` tells which.
bool RemoveLinkAtPath(const std::string& path, bool& wasLink);

// Opens the file for appending, creating it with `mode` when missing (`created`).
bool OpenForAppend(const std::string& path, ScopedFd& file, bool& created, mode_t mode = 0644);

// Opens the regular file at `path` for reading.
ScopedFd OpenForReading(const std::string& path);

// Creates a new file at `path` (`mode`, the console user's) and copies `source` into it.
// False, leaving no partial copy, when the name is taken or any block fails to be copied
// whole.
bool CopyToNewFile(int source, const std::string& path, mode_t mode = 0644);

// Opens the regular file at `path` for reading and writing.
ScopedFd OpenForUpdate(const std::string& path);

// Puts a new regular file holding `content` at `path`, with the owner, group and mode of
// `like`. The file is written under a temporary name and then renamed, so nobody ever sees it
// half written. Without `replace` an entry already at `path` stays and the result is false
// with errno EEXIST.
bool PutNewFile(const std::string& path, const std::string& content, const struct stat& like,
                bool replace);

// Empties the regular file at `path` in place.
bool EmptyFile(const std::string& path);

// Up to `limit` bytes of the regular file at `path`; empty when it cannot be read.
std::string ReadHead(const std::string& path, size_t limit);

// Gives a file the process made to the console user, when there is one.
void GiveToConsoleUser(int fd);

}  // namespace tarvo::log_file

#endif  // FOUNDATION_LOGGING_LOG_FILE_ACCESS_H_
