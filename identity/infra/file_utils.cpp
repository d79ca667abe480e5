/*
 * Implements path editing on plain texts, and file access on POSIX calls. Most of the path
 * functions first bring the text to one normal form and then search it for the last slash or dot.
 * Reading, writing and copying go through one open helper that accepts regular files only, and the
 * time functions build on a replaceable wall clock.
 */
#include "identity/infra/file_utils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <system_error>

#include "foundation/text/text_checks.h"
#include "identity/infra/clock.h"
#include "platform/files/file_io.h"
#include "platform/files/scoped_fd.h"

namespace zelvo::kor::internal {
namespace {

constexpr size_t kChunk = 4096;
constexpr mode_t kNewFileMode = 0600;

// One slash between components and none at the end (but for "/" itself).
std::string Normalized(const std::string& path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  // The loop leaves at most one slash at the end, so one removal is enough: "/a/b//" is "/a/b/"
  // here and becomes "/a/b". The size check keeps "/" whole.
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string LastComponent(const std::string& path) {
  const std::string normal = Normalized(path);
  if (normal == "/") return normal;
  const size_t slash = normal.rfind('/');
  return slash == std::string::npos ? normal : normal.substr(slash + 1);
}

// Where the extension's dot of the last component is; npos when it has none. A leading dot
// names a hidden file, not an extension.
size_t ExtensionDot(const std::string& normal) {
  const size_t slash = normal.rfind('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = normal.rfind('.');
  // The dot must come after the first character of the last component. In "/a/b.log" that
  // component starts at 3 and the dot is at 4, so 4 is returned. In "/a.b/c" the dot at 2 lies
  // before the start at 5, and in "/a/.profile" both are 3, so neither has an extension.
  return dot == std::string::npos || dot <= start ? std::string::npos : dot;
}

ScopedFd OpenRegularFile(const std::string& path, int flags, mode_t mode = kNewFileMode) {
  // O_NOFOLLOW refuses a link at the last component only; links among the folders above are still
  // followed. O_NONBLOCK keeps the open from waiting for the other end of a named pipe.
  ScopedFd file(open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
  if (!file.IsValid()) return file;
  struct stat status {};
  // The check is made on the open descriptor, not on the path, so it holds for the very file that
  // is read or written later.
  if (fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode)) return ScopedFd();
  // O_NONBLOCK was needed for the open only and is taken off again.
  const int current = fcntl(file.Get(), F_GETFL);
  if (current >= 0) fcntl(file.Get(), F_SETFL, current & ~O_NONBLOCK);
  return file;
}

bool AppendFileContent(int fd, std::string& text) {
  char chunk[kChunk];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    // Text appended before a later read error stays in `text`. At the end of the file this appends
    // nothing and the next line returns.
    text.append(chunk, static_cast<size_t>(got));
    if (got == 0) return true;
  }
}

}  // namespace

bool AppendPathComponent(std::string& path, const std::string& component) {
  // Normalizing after the join absorbs doubled slashes, so "/" and "c.log" give "/c.log". An empty
  // path takes the component alone, which keeps the result relative.
  path = Normalized(path.empty() ? component : path + "/" + component);
  return true;
}

bool RemoveLastPathComponent(std::string& path) {
  const std::string normal = Normalized(path);
  const size_t slash = normal.rfind('/');
  if (slash == std::string::npos) {
    path.clear();
  } else {
    // A slash at 0 is the root and must stay: "/a" becomes "/", not an empty text.
    path = slash == 0 ? "/" : normal.substr(0, slash);
  }
  return true;
}

bool ReplacePathExtension(std::string& path, const std::string& extension) {
  // Works on a copy, so a refused extension leaves `path` as it was, old extension included.
  std::string changed = path;
  RemovePathExtension(changed);
  if (!AppendPathExtension(changed, extension)) return false;
  path = changed;
  return true;
}

bool AppendPathExtension(std::string& path, const std::string& extension) {
  const std::string normal = Normalized(path);
  // An empty extension is refused as well. On refusal `path` is not changed, not even normalized.
  if (normal.empty() || normal == "/" || extension.empty() ||
      extension.find('/') != std::string::npos || !text_checks::IsValidUTF8(extension)) {
    return false;
  }
  path = normal + "." + extension;
  return true;
}

bool RemovePathExtension(std::string& path) {
  const std::string normal = Normalized(path);
  const size_t dot = ExtensionDot(normal);
  path = dot == std::string::npos ? normal : normal.substr(0, dot);
  return true;
}

bool GetPathExtension(const std::string& path, std::string& extension) {
  const size_t dot = path.rfind('.');
  if (path.empty() || dot == std::string::npos) return false;
  extension = path.substr(dot + 1);
  return true;
}

bool GetFileNameFromPath(const std::string& path, std::string& name) {
  name.clear();
  if (path.empty()) {
    name = ".";
    return true;
  }
  const size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) {
    name = "/";
    return true;
  }
  const size_t slash = path.rfind('/', end);
  // For "/a/b/" the last character that is not a slash is at 3 and the slash before it at 2, so
  // one character is taken from 3: "b".
  name = path.substr(slash == std::string::npos ? 0 : slash + 1,
                     slash == std::string::npos ? end + 1 : end - slash);
  return true;
}

bool IsBareFileName(const std::string& text) { return text == LastComponent(text); }

bool AddTimestampToFileName(std::string& path) {
  std::string stamped = path;
  RemovePathExtension(stamped);
  std::string stamp;
  GetTimestampText(stamp);
  stamped += " " + stamp;
  std::string extension;
  // The extension query looks at the whole path. For "/a.b/c" it yields "b/c", which is refused
  // for its slash, so the name correctly ends with the timestamp.
  if (GetPathExtension(path, extension)) AppendPathExtension(stamped, extension);
  path = stamped;
  return true;
}

bool FileExists(const std::string& path) {
  struct stat status {};
  // lstat looks at the link itself, so a link counts as existing even when its target is gone.
  return lstat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat status {};
  // Unlike FileExists this follows links: a link to a folder is a folder here.
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool CreateDirectory(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  // A folder that was already there is not an error, so the answer is whether a folder stands at
  // the path afterwards.
  return !error && DirectoryExists(path);
}

bool GetFileSize(const std::string& path, int64_t& size) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) return false;
  size = static_cast<int64_t>(status.st_size);
  return true;
}

bool CopyFile(const std::string& source, const std::string& destination) {
  const ScopedFd from = OpenRegularFile(source, O_RDONLY);
  if (!from.IsValid()) return false;
  // Opened only once the source is known to be readable, because this open creates or empties the
  // destination.
  const ScopedFd to = OpenRegularFile(destination, O_WRONLY | O_CREAT | O_TRUNC);
  if (!to.IsValid()) return false;
  char chunk[kChunk];
  for (;;) {
    const ssize_t got = read(from.Get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (!platform::WriteAll(to.Get(), std::string_view(chunk, static_cast<size_t>(got)))) break;
  }
  return true;
}

bool ReadFile(const std::string& path, std::string& text) {
  const ScopedFd file = OpenRegularFile(path, O_RDONLY);
  return file.IsValid() && AppendFileContent(file.Get(), text);
}

bool WriteFile(const std::string& path, const std::string& text) {
  ScopedFd file = OpenRegularFile(path, O_WRONLY | O_CREAT | O_TRUNC);
  // The result of the close counts too: some file systems report a failed write only then.
  return file.IsValid() && platform::WriteAll(file.Get(), text) && file.Close();
}

// On POSIX, remove() also deletes an empty folder, and for a link it deletes the link, not its
// target.
bool DeleteFile(const std::string& path) { return std::remove(path.c_str()) == 0; }

void ListFilesInFolder(const std::string& folder, std::vector<std::string>& names) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), &closedir);
  if (!dir) return;
  while (const dirent* entry = readdir(dir.get())) {
    struct stat status {};
    // Looked up relative to the open folder and without following links. An entry that disappears
    // meanwhile fails here and is left out. The names come in no particular order.
    if (fstatat(dirfd(dir.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode)) {
      names.emplace_back(entry->d_name);
    }
  }
}

bool GetEnvironmentVariable(const std::string& name, std::string& value) {
  const char* text = std::getenv(name.c_str());
  // A variable that is set but empty is a success with an empty text.
  if (text == nullptr) return false;
  value = text;
  return true;
}

bool ReadFirstLineFromTmpFile(const std::string& name, std::string& line,
                              const std::string& folder) {
  // Folder and name are joined as they are, so `folder` has to end with a slash.
  const ScopedFd file = OpenRegularFile(folder + name, O_RDONLY);
  if (!file.IsValid()) return false;
  struct stat status {};
  if (fstat(file.Get(), &status) != 0 || (status.st_uid != 0 && status.st_uid != geteuid())) {
    return false;
  }
  // A line longer than any environment name is cut; the rest of the file is never read.
  std::string content(kChunk, '\0');
  size_t filled = 0;
  // The part not yet filled holds zero bytes, so a line feed can only be found below `filled`;
  // until one is read, find gives npos and the loop goes on. With "STAGE\nDEV" read at once,
  // `filled` is 9 and the line feed is at 5, which ends it.
  while (filled < content.size() && content.find('\n') >= filled) {
    const ssize_t got = read(file.Get(), content.data() + filled, content.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  content.resize(filled);
  line = content.substr(0, content.find('\n'));
  return true;
}

void GetTimeOfDay(int64_t& seconds, int64_t& microseconds) {
  // Both results come from one reading of the clock, so they belong to the same instant.
  const auto since = CurrentWallClock().Now().time_since_epoch();
  const int64_t micros = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
  seconds = micros / 1000000;
  microseconds = micros % 1000000;
}

bool GetTimestampText(std::string& text) {
  int64_t seconds = 0;
  int64_t microseconds = 0;
  GetTimeOfDay(seconds, microseconds);
  const time_t whole = static_cast<time_t>(seconds);
  tm local{};
  localtime_r(&whole, &local);
  char stamp[64] = {};
  strftime(stamp, sizeof stamp, "%Y-%m-%d %H-%M-%S", &local);
  char full[80] = {};
  // Milliseconds are padded to three digits, 42000 microseconds giving "042"; otherwise the texts
  // would not sort in time order.
  snprintf(full, sizeof full, "%s-%.3d", stamp, static_cast<int>(microseconds / 1000));
  text = full;
  return true;
}

void InitPlatform() {}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool FileDescriptor::Close() {
  // Cleared so that errno after this call cannot be left over from an earlier one.
  errno = 0;
  if (fd_ < 0) return true;
  if (close(fd_) != 0) return false;
  fd_ = -1;
  return true;
}

}  // namespace zelvo::kor::internal
