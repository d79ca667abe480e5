/*
 * Extracts a disk image's zip data fork into a folder that serves as its volume, deletes such a
 * folder again, and lists the recorded ones. An attach checks the image before it touches the
 * registry, then locks and loads the caller's attachments, settles the mount folder, extracts,
 * takes off the write bits and saves the record last. A detach locks and loads in the same way,
 * deletes the tree and saves the shortened list. The loaded list tells both which mount folders
 * are taken, so the lock has to come before the load.
 */
#include "tools/hdiutil/image_attachments.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <vector>

#include "foundation/archive/disk_image_format.h"
#include "foundation/archive/unzip_handler.h"
#include "foundation/files/folder_walk.h"
#include "platform/bundle/plist_io.h"
#include "platform/files/file_io.h"
#include "platform/files/scoped_fd.h"
#include "tools/hdiutil/attachment_registry.h"
#include "tools/hdiutil/mount_tree.h"

namespace hdiutil {
namespace {

// Suffix 0 stands for the bare name, so a name has 100 candidates before the search gives up.
constexpr int kMaxVolumeSuffix = 99;

// A private folder for the data fork while it is extracted, removed with this object.
class ScratchFolder {
 public:
  // mkdtemp writes the final name over the X's in the string's own buffer. On failure `path_`
  // stays empty, which is what valid() reports and what keeps the destructor from deleting
  // anything.
  ScratchFolder() {
    std::string pattern = "/tmp/zov-hdiutil-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() {
    if (!path_.empty()) DeleteTree(path_);
  }
  // Two objects with one path would both delete it, the first while the other still needs it.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  bool valid() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The checked image file, held open so that what is extracted is what was checked.
struct CheckedImage {
  ScopedFd fd;
  DiskImageTrailer trailer;
};

bool OpenImage(const std::string& path, CheckedImage& image, std::string& error) {
  image.fd = ScopedFd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status {};
  if (!image.fd.IsValid() || fstat(image.fd.Get(), &status) != 0) {
    error = std::strerror(errno);
    return false;
  }
  // The checks below rely on the size from fstat and the copy on reads at an offset, which a
  // regular file provides.
  if (!S_ISREG(status.st_mode)) {
    error = "image not recognized";
    return false;
  }
  const auto size = static_cast<uint64_t>(status.st_size);
  std::string reason;
  std::string xml;
  platform::PlistValue properties;
  // The order matters: the first call fills the trailer that the layout check and the property
  // list read depend on. The parsed properties are not kept; they only have to form a dictionary.
  // A failed trailer read leaves `reason` empty, so the message then has no bracketed part.
  if (!ReadDiskImageTrailer(image.fd.Get(), size, image.trailer) ||
      !CheckDiskImageLayout(image.trailer, size, reason) ||
      !ReadDiskImagePropertyList(image.fd.Get(), size, image.trailer, xml) ||
      !platform::ReadPropertyList(xml, properties, reason) || properties.dict() == nullptr) {
    error = "image not recognized" + (reason.empty() ? "" : " (" + reason + ")");
    return false;
  }
  return true;
}

// Copies in pieces of at most 64 KiB: a fork of 150000 bytes goes as 65536, 65536 and 18928.
// O_EXCL makes the copy fail if the target exists already.
bool CopyDataFork(const CheckedImage& image, const std::string& zipPath) {
  const ScopedFd out(
      open(zipPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.IsValid()) return false;
  std::vector<char> buffer(1 << 16);
  uint64_t offset = image.trailer.dataForkOffset;
  uint64_t left = image.trailer.dataForkLength;
  while (left > 0) {
    const size_t want = left < buffer.size() ? static_cast<size_t>(left) : buffer.size();
    // pread takes its own offset, so it does not matter where earlier reads left the descriptor.
    const ssize_t count = pread(image.fd.Get(), buffer.data(), want, static_cast<off_t>(offset));
    if (count < 0 && errno == EINTR) continue;
    // A count of 0 means the file ended before the trailer's length was reached, for instance
    // because it was shortened after the check. Without this the loop would never end.
    if (count <= 0) return false;
    // write may take fewer bytes than offered, so the rest is offered again.
    for (ssize_t written = 0; written < count;) {
      const ssize_t step =
          write(out.Get(), buffer.data() + written, static_cast<size_t>(count - written));
      if (step < 0 && errno == EINTR) continue;
      if (step <= 0) return false;
      written += step;
    }
    offset += static_cast<uint64_t>(count);
    left -= static_cast<uint64_t>(count);
  }
  return true;
}

// True when the archive is nothing but an end record that counts no entries: minizip cannot
// open such an archive, and the extractor refuses one without entries, but an empty volume is a
// sound image.
bool IsEmptyArchive(const std::string& zipPath) {
  constexpr size_t kEndRecordSize = 22;
  // An end record holds at most a 64 KiB comment; anything longer is no empty archive.
  std::string bytes;
  // The limit is 22 + 65535 = 65557 bytes. A larger archive yields a status other than kOk and so
  // goes on to the extractor.
  if (platform::ReadWholeFile(zipPath, {kEndRecordSize + 0xffff, false}, bytes) !=
      platform::FileReadStatus::kOk) {
    return false;
  }
  // The size test also keeps the field reads below, which reach up to byte 21, inside the buffer.
  if (bytes.size() < kEndRecordSize || bytes.compare(0, 4, "PK\x05\x06") != 0) return false;
  // Reads a little-endian 16-bit number: bytes 05 01 give 5 + 256 = 261. The cast to uint8_t keeps
  // a byte of 0x80 or more from turning negative.
  const auto field = [&](size_t at) {
    return static_cast<size_t>(static_cast<uint8_t>(bytes[at])) |
           static_cast<size_t>(static_cast<uint8_t>(bytes[at + 1])) << 8;
  };
  // Offsets 8 and 10 hold the entry counts, 20 the comment length. The record must fill the file
  // exactly: with a 5-byte comment, 27 bytes.
  return field(8) == 0 && field(10) == 0 && bytes.size() == kEndRecordSize + field(20);
}

// The extractor takes a path, so the data fork is first copied to a file of its own. The scratch
// folder goes on every return. An empty archive succeeds without writing anything to the mount
// folder.
bool Extract(const CheckedImage& image, const std::string& mountPoint) {
  ScratchFolder scratch;
  if (!scratch.valid()) return false;
  const std::string zipPath = scratch.path() + "/data.zip";
  if (!CopyDataFork(image, zipPath)) return false;
  if (IsEmptyArchive(zipPath)) return true;
  UnzipHandler handler;
  return handler.ExtractZipFile(zipPath.c_str(), mountPoint.c_str(), false, -1);
}

// Compares the exact text, so paths should come in the standardized form that the registry stores.
bool MountPointInUse(const std::vector<Attachment>& attachments, const std::string& path) {
  for (const Attachment& attachment : attachments) {
    if (attachment.mountPoint == path) return true;
  }
  return false;
}

// "<volumes>/<name>", else "<volumes>/<name> 1" and so on, as the platform names volumes.
bool PickMountFolder(const ToolFolders& folders, const std::string& imagePath,
                     const std::vector<Attachment>& attachments, std::string& folder) {
  // stem() drops only the last extension: "App 1.2.dmg" gives "App 1.2". A file named just ".dmg"
  // keeps its dot and becomes "Untitled".
  std::string name = std::filesystem::path(imagePath).stem().string();
  if (name.empty() || name[0] == '.') name = "Untitled";
  for (int suffix = 0; suffix <= kMaxVolumeSuffix; ++suffix) {
    const std::string candidate =
        folders.volumes + "/" + name + (suffix == 0 ? "" : " " + std::to_string(suffix));
    // Both tests are needed: an attached image with an empty volume leaves an empty folder that is
    // still taken.
    if (IsMissingOrEmptyFolder(candidate) && !MountPointInUse(attachments, candidate)) {
      folder = candidate;
      return true;
    }
  }
  return false;
}

bool EnsureVolumesFolder(const std::string& volumes) {
  // A folder that is there already keeps its mode; only one created here gets the mode set below.
  if (folder_walk::OpenFolder(volumes).IsValid()) return true;
  const folder_walk::NewFolderAttributes attributes{0755, false, 0, 0};
  // Anybody may attach, as with /tmp: the sticky bit keeps others' mount folders theirs.
  return folder_walk::CreateFolders(volumes, &attributes).IsValid() &&
         chmod(volumes.c_str(), 01777) == 0;
}

}  // namespace

ToolFolders FoldersUnder(const std::string& systemRoot) {
  return {systemRoot + "/Library/Caches/zov-hdiutil", systemRoot + "/Volumes"};
}

bool AttachImage(const ToolFolders& folders, const std::string& imagePath,
                 const std::string& mountFolder, std::string& mountPoint, std::string& error) {
  char resolved[PATH_MAX];
  // Resolving links and relative parts lets the comparison with recorded images find the same file
  // however it was named.
  if (realpath(imagePath.c_str(), resolved) == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  const std::string image = resolved;
  CheckedImage checked;
  if (!OpenImage(image, checked, error)) return false;

  AttachmentRegistry registry(folders.registry);
  std::vector<Attachment> attachments;
  // SaveOwn later writes back the list loaded here, so a change by another process between the two
  // would be lost without the lock.
  if (!registry.LockOwn(error) || !registry.LoadOwn(attachments, error)) return false;
  for (const Attachment& attachment : attachments) {
    if (attachment.imagePath == image) {
      error = "image already attached at " + attachment.mountPoint;
      return false;
    }
  }

  std::string folder = mountFolder;
  // The volumes folder has to exist before a name in it is picked. A folder named by the caller
  // skips both steps.
  if (folder.empty() && (!EnsureVolumesFolder(folders.volumes) ||
                         !PickMountFolder(folders, image, attachments, folder))) {
    error = "no free mount folder in " + folders.volumes;
    return false;
  }
  if (!IsMissingOrEmptyFolder(folder)) {
    error = "mount folder " + folder + " is not an empty folder";
    return false;
  }
  struct stat status {};
  // Noted before the folder is created, because the cleanup must know whether it was there before.
  const bool created = lstat(folder.c_str(), &status) != 0;
  const folder_walk::NewFolderAttributes attributes{0755, false, 0, 0};
  if (created && !folder_walk::CreateFolders(folder, &attributes).IsValid()) {
    error = folder + ": " + std::strerror(errno);
    return false;
  }
  mountPoint = StandardizedImagePath(folder);
  if (MountPointInUse(attachments, mountPoint)) {
    error = "mount folder " + mountPoint + " is in use";
    return false;
  }

  // The entry is added to the local list only; if a step below fails, the list is dropped unsaved
  // or its save has failed.
  attachments.push_back({image, mountPoint, geteuid()});
  // Extraction has to create files, so the write bits come off after it. Saving last keeps a
  // half-extracted volume out of the registry.
  if (!Extract(checked, mountPoint) || !RemoveWriteBits(mountPoint) ||
      !registry.SaveOwn(attachments, error)) {
    // A folder that existed before the call is emptied but kept. Both calls can undo a tree whose
    // write bits are already off.
    if (created) {
      DeleteTree(mountPoint);
    } else {
      EmptyFolder(mountPoint);
    }
    // Extract and RemoveWriteBits report no text of their own, unlike SaveOwn.
    if (error.empty()) error = "the image could not be extracted";
    return false;
  }
  return true;
}

bool DetachImage(const ToolFolders& folders, const std::string& mountPoint, std::string& error) {
  // AttachImage stores its mount points through the same function, so the two texts can be
  // compared directly.
  const std::string target = StandardizedImagePath(mountPoint);
  AttachmentRegistry registry(folders.registry);
  std::vector<Attachment> attachments;
  if (!registry.LockOwn(error) || !registry.LoadOwn(attachments, error)) return false;
  for (auto it = attachments.begin(); it != attachments.end(); ++it) {
    if (it->mountPoint != target) continue;
    // The tree goes before its record: if deletion fails, the entry remains and the detach can be
    // tried again. A tree already gone counts as deleted, so its leftover entry can still be
    // cleared.
    if (!DeleteTree(target)) {
      error = target + ": " + std::strerror(errno);
      return false;
    }
    // Erasing invalidates `it`, so the loop must not go on after this.
    attachments.erase(it);
    return registry.SaveOwn(attachments, error);
  }
  error = "no image attached at " + target;
  return false;
}

// Uses LoadAll rather than LoadOwn, hence the owner in each entry. With no attachments the result
// still has an "images" array, an empty one.
platform::PlistValue AttachmentsPropertyList(const ToolFolders& folders) {
  AttachmentRegistry registry(folders.registry);
  platform::PlistArray images;
  for (const Attachment& attachment : registry.LoadAll()) {
    platform::PlistValue entity = platform::PlistValue::Dict(
        {{"mount-point", platform::PlistValue::String(attachment.mountPoint)}});
    images.push_back(platform::PlistValue::Dict({
        {"image-path", platform::PlistValue::String(attachment.imagePath)},
        {"owner-uid", platform::PlistValue::Integer(attachment.owner)},
        {"removable", platform::PlistValue::Boolean(true)},
        {"writeable", platform::PlistValue::Boolean(false)},
        {"system-entities", platform::PlistValue::Array({std::move(entity)})},
    }));
  }
  return platform::PlistValue::Dict({{"images", platform::PlistValue::Array(std::move(images))}});
}

}  // namespace hdiutil
