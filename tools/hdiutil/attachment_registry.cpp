/*
 * Keeps the records of attached images on disk, one property list per user, and does its file work
 * relative to open folder descriptors instead of full paths. A writer calls LockOwn first, which
 * opens the registry folder, the users' folder and the caller's own folder in turn; LoadOwn and
 * SaveOwn then work in that last folder and refuse to run without the lock. LoadAll takes no lock:
 * SaveOwn replaces a file by renaming a finished one over it, so a reader meets either the old
 * list or the new one. Owner and write bits are checked before a record is believed.
 */
#include "tools/hdiutil/attachment_registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "foundation/files/folder_walk.h"
#include "platform/bundle/plist_io.h"
#include "platform/files/file_io.h"

namespace hdiutil {
namespace {

// One mebibyte. LoadFile applies the limit to the size from fstat and again while reading, because
// the file may grow in between.
constexpr size_t kMaxRegistryFileSize = 1 << 20;
constexpr char kUsersFolder[] = "users";
// O_PATH gives a handle that serves as a base for the *at calls and for fstat but cannot be listed
// or read, which is why LoadAll opens the users' folder a second time. O_NOFOLLOW with O_DIRECTORY
// makes a symbolic link fail to open.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Reads errno, so it has to run before another call can change it.
std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

std::string FileName(uid_t owner, const char* extension) {
  return std::to_string(owner) + extension;
}

// Stops at the first malformed entry and may by then have appended earlier ones, so LoadFile hands
// it a scratch vector. The owner comes from the caller, not from the text; an empty "images" array
// is valid.
bool ParseAttachments(const std::string& text, uid_t owner, std::vector<Attachment>& attachments) {
  platform::PlistValue root;
  std::string error;
  if (!platform::ReadPropertyList(text, root, error)) return false;
  const platform::PlistValue* images = root.find("images");
  if (images == nullptr || images->array() == nullptr) return false;
  for (const platform::PlistValue& image : *images->array()) {
    const platform::PlistValue* path = image.find("image-path");
    const platform::PlistValue* mount = image.find("mount-point");
    if (path == nullptr || path->string() == nullptr || mount == nullptr ||
        mount->string() == nullptr) {
      return false;
    }
    attachments.push_back({*path->string(), *mount->string(), owner});
  }
  return true;
}

// A user's folder is named by the user id in decimal.
bool OwnerOfFolderName(const std::string& name, uid_t& owner) {
  const char* last = name.data() + name.size();
  const auto [end, status] = std::from_chars(name.data(), last, owner);
  // Converting back rejects second spellings of one id: "007" parses as 7, but 7 prints as "7".
  // "12x" fails because parsing ends before `last`.
  return status == std::errc() && end == last && std::to_string(owner) == name;
}

// A folder owned by `owner` that nobody else may change.
bool OnlyOwnerCanChange(int folderFd, uid_t owner) {
  // Judges the opened folder, not a path, so the answer holds for the descriptor used afterwards.
  // For example 0755 passes, while 0775 fails on the group write bit.
  struct stat status {};
  return fstat(folderFd, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == owner &&
         (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

std::string AttachmentRegistry::OwnFolderPath() const {
  // Used for error texts only; the files themselves are reached through ownFd_.
  return geteuid() == 0 ? folder_ : folder_ + "/" + kUsersFolder + "/" + std::to_string(geteuid());
}

// Opens each folder once and keeps the descriptor for later calls. `create` separates a writer,
// which needs the folders, from a reader, which accepts a missing users' folder. A true result can
// therefore leave usersFd_ invalid for root or a reader, but not for another user who asked to
// create.
bool AttachmentRegistry::OpenRegistry(bool create, std::string& error) {
  if (!folderFd_.IsValid()) {
    folderFd_ = folder_walk::OpenFolder(folder_);
    if (!folderFd_.IsValid() && errno == ENOENT && create) {
      const folder_walk::NewFolderAttributes attributes{0755, false, 0, 0};
      folderFd_ = folder_walk::CreateFolders(folder_, &attributes);
    }
    if (!folderFd_.IsValid()) {
      error = ErrnoText(folder_);
      return false;
    }
    // Root's own records sit here: the folder must be one that only root can change.
    if (geteuid() == 0 && !OnlyOwnerCanChange(folderFd_.Get(), 0)) {
      error = folder_ + ": refused, a folder others can change";
      // Dropping the descriptor makes a later call repeat the check instead of taking the folder
      // as already accepted.
      folderFd_.Reset();
      return false;
    }
  }
  if (usersFd_.IsValid()) return true;
  const std::string users = folder_ + "/" + kUsersFolder;
  usersFd_ = ScopedFd(openat(folderFd_.Get(), kUsersFolder, kFolderFlags));
  if (!usersFd_.IsValid() && errno == ENOENT && create) {
    // EEXIST means another process made the folder after the failed open; opening it again is then
    // enough.
    if (mkdirat(folderFd_.Get(), kUsersFolder, 0755) == 0 || errno == EEXIST) {
      usersFd_ = ScopedFd(openat(folderFd_.Get(), kUsersFolder, kFolderFlags));
      // The umask would cut a mode given to mkdirat, for example 01777 to 01755 under umask 022,
      // so the mode is set in a second step. It goes by name because fchmod does not work on an
      // O_PATH descriptor.
      if (usersFd_.IsValid() && fchmodat(folderFd_.Get(), kUsersFolder, 01777, 0) != 0) {
        usersFd_.Reset();
      }
    }
  }
  if (!usersFd_.IsValid()) {
    // Root never needs the users' folder to attach, and a reader does without it.
    if (geteuid() == 0 || !create) return true;
    error = ErrnoText(users);
    return false;
  }
  struct stat status {};
  // Write access for everybody is accepted only together with the sticky bit: 01777 and 0755 pass,
  // 0777 is refused.
  if (fstat(usersFd_.Get(), &status) != 0 || !S_ISDIR(status.st_mode) ||
      ((status.st_mode & S_IWOTH) != 0 && (status.st_mode & S_ISVTX) == 0)) {
    error = users + ": refused, others could take entries from it";
    usersFd_.Reset();
    // Root and readers carry on without the users' folder, so `error` can be set although the
    // result is true.
    return geteuid() == 0 || !create;
  }
  return true;
}

bool AttachmentRegistry::OpenOwnFolder(std::string& error) {
  if (!OpenRegistry(true, error)) return false;
  const uid_t user = geteuid();
  if (user == 0) {
    // A duplicate lets ownFd_ be closed without closing folderFd_.
    ownFd_ = ScopedFd(dup(folderFd_.Get()));
  } else {
    const std::string name = std::to_string(user);
    // EEXIST is the normal case from the second attach on. It does not tell who made the folder,
    // so the owner check below decides whether it is used.
    if (mkdirat(usersFd_.Get(), name.c_str(), 0755) != 0 && errno != EEXIST) {
      error = ErrnoText(OwnFolderPath());
      return false;
    }
    ownFd_ = ScopedFd(openat(usersFd_.Get(), name.c_str(), kFolderFlags));
    if (ownFd_.IsValid() && !OnlyOwnerCanChange(ownFd_.Get(), user)) {
      error = OwnFolderPath() + ": refused, not a folder only this user can change";
      ownFd_.Reset();
      return false;
    }
  }
  if (!ownFd_.IsValid()) error = ErrnoText(OwnFolderPath());
  return ownFd_.IsValid();
}

bool AttachmentRegistry::LockOwn(std::string& error) {
  if (!OpenOwnFolder(error)) return false;
  const std::string name = FileName(geteuid(), ".lock");
  const std::string path = OwnFolderPath() + "/" + name;
  // The lock file stays empty and nothing here deletes it. If it were removed while held, another
  // process could create and lock a new file of the same name, and both would believe they hold
  // the lock.
  lock_ = ScopedFd(
      openat(ownFd_.Get(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  struct stat status {};
  if (!lock_.IsValid() || fstat(lock_.Get(), &status) != 0) {
    error = ErrnoText(path);
    lock_.Reset();
    return false;
  }
  if (status.st_uid != geteuid()) {
    error = path + ": owned by another user";
    lock_.Reset();
    return false;
  }
  // Waits until the present holder closes its descriptor; a signal that interrupts the wait only
  // restarts it. The lock belongs to this opening of the file, so a second registry object in the
  // same process would wait too.
  while (flock(lock_.Get(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      error = ErrnoText(path);
      lock_.Reset();
      return false;
    }
  }
  return true;
}

// Appends to `attachments` only when the whole file is good. A missing file counts as success with
// no records, which is the state before a user's first save.
bool AttachmentRegistry::LoadFile(int folderFd, uid_t owner, std::vector<Attachment>& attachments,
                                  std::string& error) {
  const std::string name = FileName(owner, ".plist");
  // O_NONBLOCK keeps the open from hanging on a named pipe of that name; the S_ISREG test then
  // refuses it.
  const ScopedFd file(
      openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.IsValid()) {
    if (errno == ENOENT) return true;
    error = ErrnoText(name);
    return false;
  }
  struct stat status {};
  // These tests look at the descriptor that is read below, so replacing the name meanwhile changes
  // nothing.
  if (fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != owner ||
      (status.st_mode & (S_IWGRP | S_IWOTH)) != 0 || static_cast<uint64_t>(status.st_size) > kMaxRegistryFileSize) {
    error = name + ": refused, not a registry file of that user";
    return false;
  }
  std::string text;
  std::vector<Attachment> loaded;
  if (platform::ReadWholeDescriptor(file.Get(), kMaxRegistryFileSize, text) !=
          platform::FileReadStatus::kOk || !ParseAttachments(text, owner, loaded)) {
    error = name + ": damaged";
    return false;
  }
  attachments.insert(attachments.end(), loaded.begin(), loaded.end());
  return true;
}

bool AttachmentRegistry::LoadOwn(std::vector<Attachment>& attachments, std::string& error) {
  // LoadFile appends, so old contents have to go first.
  attachments.clear();
  return lock_.IsValid() && LoadFile(ownFd_.Get(), geteuid(), attachments, error);
}

bool AttachmentRegistry::SaveOwn(const std::vector<Attachment>& attachments, std::string& error) {
  if (!lock_.IsValid()) return false;
  platform::PlistArray images;
  for (const Attachment& attachment : attachments) {
    images.push_back(platform::PlistValue::Dict(
        {{"image-path", platform::PlistValue::String(attachment.imagePath)},
         {"mount-point", platform::PlistValue::String(attachment.mountPoint)}}));
  }
  const std::string text = platform::WritePropertyList(
      platform::PlistValue::Dict({{"images", platform::PlistValue::Array(std::move(images))}}));
  const std::string name = FileName(geteuid(), ".plist");
  const std::string temporary = folder_walk::TemporaryName();
  const ScopedFd file(openat(ownFd_.Get(), temporary.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  // The order matters. fchmod lifts 0600 to 0644 whatever the umask, so that other users' LoadAll
  // can read the file; fsync puts the data on disk before the name points to it; renameat then
  // swaps the files in one step. The chain stops at the first failure and leaves the old file in
  // place.
  const bool written =
      file.IsValid() && platform::WriteAll(file.Get(), text) && fchmod(file.Get(), 0644) == 0 &&
      fsync(file.Get()) == 0 &&
      renameat(ownFd_.Get(), temporary.c_str(), ownFd_.Get(), name.c_str()) == 0;
  if (!written) {
    // The message is built before unlinkat, which could overwrite errno. Without a valid
    // descriptor there is no temporary file of ours to remove.
    error = ErrnoText(OwnFolderPath() + "/" + name);
    if (file.IsValid()) unlinkat(ownFd_.Get(), temporary.c_str(), 0);
  }
  return written;
}

std::vector<Attachment> AttachmentRegistry::LoadAll() {
  std::vector<Attachment> attachments;
  std::string error;
  if (!OpenRegistry(false, error)) return attachments;
  // OpenRegistry checks this folder only when root runs it, so other users check here before
  // believing root's file. Load errors are dropped on purpose: one bad file must not hide the
  // others.
  if (OnlyOwnerCanChange(folderFd_.Get(), 0)) LoadFile(folderFd_.Get(), 0, attachments, error);
  if (!usersFd_.IsValid()) return attachments;
  const ScopedFd readable = folder_walk::OpenForReading(usersFd_.Get(), "");
  std::vector<std::string> names;
  if (!readable.IsValid() || !folder_walk::ListFolder(readable.Get(), names)) return attachments;
  std::vector<uid_t> owners;
  for (const std::string& name : names) {
    uid_t owner = 0;
    // Root's records were read from the registry folder above, so a folder "users/0" is ignored.
    if (OwnerOfFolderName(name, owner) && owner != 0) owners.push_back(owner);
  }
  // Sorts by number, so 999 comes before 1000; sorted as text, "1000" would come first.
  std::sort(owners.begin(), owners.end());
  for (const uid_t owner : owners) {
    const ScopedFd folder(openat(usersFd_.Get(), std::to_string(owner).c_str(), kFolderFlags));
    if (folder.IsValid() && OnlyOwnerCanChange(folder.Get(), owner)) {
      LoadFile(folder.Get(), owner, attachments, error);
    }
  }
  return attachments;
}

}  // namespace hdiutil
