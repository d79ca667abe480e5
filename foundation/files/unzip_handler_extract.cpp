/*
 * Extracts the archive's current entry below a destination folder. ExtractCurrentFile works out
 * the name, path and mode, refuses names that lead outside, opens the destination and hands the
 * entry to the link, folder or file path. Links are only noted in pendingLinks_, while file data
 * goes to an UnzipOutputFile that gets its final name after the data and checksum have passed.
 * Metadata entries go to a temporary file whose attributes are then put on the file they describe.
 * All reads share archive_ and copyBuffer_, so entries have to be extracted one after another.
 */
#include <fcntl.h>
#include <limits.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/files/apple_double.h"
#include "foundation/files/lzma2_decoder.h"
#include "foundation/files/unzip_handler.h"
#include "foundation/files/unzip_output_file.h"
#include "foundation/files/unzip_safe_path.h"
#include "foundation/text/string_utils.h"

namespace {

constexpr size_t kSmallChunk = 65536;
// The largest read made into copyBuffer_, which must therefore hold at least this many bytes.
constexpr size_t kBigChunk = 262144;
constexpr size_t kLinkChunk = 65535;
constexpr uint64_t kFileTypeMask = 0xF000;
constexpr uint64_t kSymbolicLinkType = 0xA000;
constexpr char kMacMetadataFolder[] = "__MACOSX/";
constexpr char kMetadataTempTemplate[] = "/tmp/qxzzip.temp.XXXXXX";
constexpr char kAppleDoublePrefix[] = "._";
// macOS access-control entries name users by GUID; nothing here can take them.
constexpr char kAccessControlAttribute[] = "com.apple.acl.text";
// Linux lets ordinary files carry free-form attributes only in this namespace, so
// "com.apple.quarantine" is stored as "user.com.apple.quarantine".
constexpr char kUserNamespace[] = "user.";
constexpr int kAttempts = 20;

std::string ErrnoText(int errorNumber = -1) {
  std::string text;
  return StringUtils::utilErrnoToString(text, errorNumber);
}

// Zero and all ones both stand for no known mode: files then get the default mode and folders keep
// the one they have.
bool UsableMode(uint64_t mode) { return mode != 0 && mode != UINT64_MAX; }

// Limits of the file system rather than faults of the archive: the attribute is left out.
bool AttributeRefusedByFileSystem(int error) {
  return error == ENOTSUP || error == EOPNOTSUPP || error == E2BIG || error == ENOSPC ||
         error == ERANGE;
}

}  // namespace

bool UnzipHandler::ExtractCurrentFile(const char* destination, bool namesOnly, int64_t modeOverride,
                                      bool bigBuffer) {
  if (archive_ == nullptr) return false;
  EntryTarget target;
  target.destination = destination != nullptr ? destination : basePath;
  if (!CreateFolderPath(target.destination)) {
    Log(tarvo::kLogLevelError, "Failed to create destinationFolder '%s'.  %s",
        target.destination.c_str(), ErrnoText().c_str());
    return false;
  }
  UnzipEntryInfo info;
  if (!GetCurrentFileInfo(info)) {
    Log(tarvo::kLogLevelError, "Failed to read the entry information in %s",
        target.destination.c_str());
    return false;
  }
  target.entryName = info.name;
  // "a/b/c.txt" becomes "c.txt". Without a slash rfind gives npos, and npos + 1 wraps to 0, so the
  // whole name stays. A folder entry "a/b/" becomes an empty name, which stands for the
  // destination itself.
  if (namesOnly) target.entryName = info.name.substr(info.name.rfind('/') + 1);
  target.targetPath = target.destination;
  if (target.targetPath.empty() || target.targetPath.back() != '/') target.targetPath += '/';
  target.targetPath += target.entryName;

  // The top four bits of the mode hold the file type: 0xA1FF & 0xF000 is 0xA000, a link.
  const bool isLink = (info.unixMode & kFileTypeMask) == kSymbolicLinkType;
  // Only a folder that is not a link may have no components. The link and file paths take the last
  // component as the name to create, so they rely on this check.
  if (!UnzipSafePath::SplitEntryName(target.entryName, target.components) ||
      (target.components.empty() && (isLink || !info.isFolder))) {
    Log(tarvo::kLogLevelError,
        "Refused entry '%s': an entry name must be relative, name a file and stay inside the "
        "destination folder",
        target.entryName.c_str());
    return false;
  }
  // An override of -1 means the mode stored in the archive; any other value replaces it.
  target.mode = modeOverride == -1 ? info.unixMode : static_cast<uint64_t>(modeOverride);

  // The later steps start from this descriptor, so they stay in the folder opened here even if the
  // path is renamed meanwhile. O_NOFOLLOW refuses a destination whose last part is a link.
  ScopedFd root(
      ::open(target.destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root.IsValid()) {
    Log(tarvo::kLogLevelError, "Failed to create destinationFolder '%s'.  %s",
        target.destination.c_str(), ErrnoText().c_str());
    return false;
  }
  // Tested before isFolder, so an entry marked as both is handled as a link.
  if (isLink) return ExtractLink(target, root.Get());

  FileKind kind = FileKind::kNormal;
  // With namesOnly the name has no slash left and cannot match, so metadata entries are then
  // extracted as normal files.
  if (target.entryName.rfind(kMacMetadataFolder, 0) == 0) {
    const std::string& fileName = target.components.back();
    // "__MACOSX/a/._b" describes a file, but a bare "._" does not: ApplyMacMetadata cuts these two
    // characters off and needs a name to remain.
    kind = fileName.size() > 2 && fileName.rfind(kAppleDoublePrefix, 0) == 0 && !info.isFolder
               ? FileKind::kMacMetadata
               : FileKind::kMacOther;
  }
  if (info.isFolder) return ExtractFolder(target, root.Get());
  return ExtractFile(target, root.Get(), kind, bigBuffer);
}

// Reads the link's target from the entry's data and checks it. The link itself is not made here,
// so no later entry of this archive can be written through it while it is pending.
bool UnzipHandler::ExtractLink(const EntryTarget& target, int rootFd) {
  const std::vector<std::string> folderPart(target.components.begin(), target.components.end() - 1);
  ScopedFd folder =
      OpenFolder(rootFd, target.destination, target.components, folderPart.size(), true);
  if (!folder.IsValid()) {
    Log(tarvo::kLogLevelError, "Failed to CreateFilePath: %s", target.targetPath.c_str());
    return false;
  }
  if (unzOpenCurrentFilePassword(archive_, password ? password->c_str() : nullptr) != UNZ_OK) {
    Log(tarvo::kLogLevelError, "Failed to unzOpenCurrentFilePassword: %s",
        target.targetPath.c_str());
    return false;
  }
  std::string linkTarget;
  int read = 0;
  while ((read = unzReadCurrentFile(archive_, copyBuffer_.get(), kLinkChunk)) > 0) {
    const char* chunk = reinterpret_cast<const char*>(copyBuffer_.get());
    // A chunk counts only up to its first NUL byte.
    linkTarget.append(chunk, strnlen(chunk, static_cast<size_t>(read)));
    // A target this long cannot be used, so reading stops instead of collecting the whole entry;
    // the length test below then refuses it.
    if (linkTarget.size() >= PATH_MAX) break;
  }
  const int closed = unzCloseCurrentFile(archive_);
  if (read < 0 || closed != UNZ_OK) {
    Log(tarvo::kLogLevelError, "Failed to read the link %s: error %d", target.targetPath.c_str(),
        read < 0 ? read : closed);
    return false;
  }
  // The link's own folder is passed along because a relative target starts from there: "../x" is
  // fine in "a/b" but leaves the destination from its top.
  if (linkTarget.size() >= PATH_MAX ||
      !UnzipSafePath::LinkTargetStaysInside(rootFd, folderPart, linkTarget)) {
    Log(tarvo::kLogLevelError,
        "Refused link '%s' to '%s': a link target must be relative and stay inside the "
        "destination folder",
        target.targetPath.c_str(), linkTarget.substr(0, PATH_MAX).c_str());
    return false;
  }
  // The first link noted for a path stays; a later one with the same path changes nothing and
  // still counts as extracted.
  pendingLinks_.try_emplace(
      target.targetPath, PendingLink{linkTarget, target.entryName, target.mode, target.destination,
                                     target.components});
  return true;
}

bool UnzipHandler::ExtractFolder(const EntryTarget& target, int rootFd) {
  ScopedFd folder =
      OpenFolder(rootFd, target.destination, target.components, target.components.size(), true);
  if (!folder.IsValid()) {
    Log(tarvo::kLogLevelError, "Failed to CreateFilePath: %s. %s", target.targetPath.c_str(),
        ErrnoText().c_str());
    return false;
  }
  // A name that comes down to the destination itself leaves its mode to the caller.
  if (UsableMode(target.mode) && !target.components.empty()) {
    ::fchmod(folder.Get(), static_cast<mode_t>(target.mode & 0777));
  }
  // Only a cancel answer fails the entry; the folder has already been made by then.
  return Notify(kUnzipEventEntryDone, 0, target.entryName, target.targetPath, true) !=
         kUnzipCallbackCancel;
}

bool UnzipHandler::ExtractFile(const EntryTarget& target, int rootFd, FileKind kind,
                               bool bigBuffer) {
  // Declared before the output file, which refers to it until it is gone.
  ScopedFd folder;
  UnzipOutputFile output;
  // Metadata never goes into the destination under its own name. It also sends no start event, so
  // the callback cannot skip it.
  if (kind == FileKind::kMacMetadata) {
    if (!output.CreateAt(kMetadataTempTemplate)) {
      Log(tarvo::kLogLevelError, "Failed to create temp file: %s", kMetadataTempTemplate);
      return false;
    }
  } else {
    folder = OpenFolder(rootFd, target.destination, target.components, target.components.size() - 1,
                        true);
    if (!folder.IsValid()) {
      Log(tarvo::kLogLevelError, "Failed to CreateFilePath: %s. %s", target.targetPath.c_str(),
          ErrnoText().c_str());
      return false;
    }
    // Asked before any output is created or data read, so a skipped file leaves an existing one as
    // it was and counts as success.
    const int32_t answer =
        Notify(kUnzipEventFileStart, 0, target.entryName, target.targetPath, false);
    if (answer == kUnzipCallbackCancel) return false;
    if (answer == kUnzipCallbackSkip) return true;
    if (!OpenOutput(output, target, folder.Get())) return false;
  }

  bool ok = WriteEntryData(output, target, bigBuffer);
  // For metadata the end event names the temporary file, as that is where the data went.
  const std::string written = kind == FileKind::kMacMetadata ? output.name() : target.targetPath;
  // Other files from the "__MACOSX/" folder are read and checked but are not moved to a final
  // name.
  if (ok && kind == FileKind::kNormal && !output.CommitAs(target.components.back())) {
    Log(tarvo::kLogLevelError, "Failed to move the file into place: %s. %s",
        target.targetPath.c_str(), ErrnoText().c_str());
    ok = false;
  }
  // Sent after failures too, and the answer is not used.
  Notify(kUnzipEventEntryDone, 0, target.entryName, written, false);
  // Comes last because it reads back the finished temporary file through the descriptor that
  // output still holds.
  if (ok && kind == FileKind::kMacMetadata) ok = ApplyMacMetadata(output, target, rootFd);
  return ok;
}

bool UnzipHandler::OpenOutput(UnzipOutputFile& output, const EntryTarget& target, int folderFd) {
  for (int attempt = 1;; ++attempt) {
    if (output.CreateIn(folderFd)) return true;
    // Taken before logging and pausing, which may change errno.
    const std::string error = ErrnoText();
    // Twenty attempts mean at most nineteen pauses; the last failure returns without waiting.
    if (attempt == kAttempts) {
      Log(tarvo::kLogLevelWarn, "Cannot open file '%s' after all retries for writing: %s",
          target.targetPath.c_str(), error.c_str());
      return false;
    }
    Log(tarvo::kLogLevelTrace, "Failed to open file : %s with code %s", target.targetPath.c_str(),
        error.c_str());
    PauseBeforeRetry();
  }
}

bool UnzipHandler::WriteEntryData(UnzipOutputFile& output, const EntryTarget& target,
                                  bool bigBuffer) {
  if (unzOpenCurrentFilePassword(archive_, password ? password->c_str() : nullptr) != UNZ_OK) {
    Log(tarvo::kLogLevelError, "Failed to unzOpenCurrentFilePassword: %s",
        target.targetPath.c_str());
    return false;
  }
  // From here on no path returns early, so the entry is closed below even when copying fails.
  bool ok = true;
  if (compressionMode == 0 || compressionMode == -1) {
    ok = CopyEntryData(output, target, bigBuffer);
  } else if (compressionMode == 1) {
    ok = DecodeLzma2EntryData(output, target);
  }
  if (ok) {
    // The mask drops the file type: 0100755 & 07777 is 0755. The mode is set before CommitAs, so
    // the file appears under its final name with the right permissions.
    ok = UsableMode(target.mode) ? output.SetMode(static_cast<mode_t>(target.mode & 07777))
                                 : output.SetDefaultMode();
  }
  // The checksum is only known once the data has been read to its end.
  if (unzCloseCurrentFile(archive_) == UNZ_CRCERROR && ok) {
    Log(tarvo::kLogLevelError, "Checksum mismatch for file %s", target.targetPath.c_str());
    ok = false;
  }
  return ok;
}

bool UnzipHandler::CopyEntryData(UnzipOutputFile& output, const EntryTarget& target,
                                 bool bigBuffer) {
  const unsigned chunk = bigBuffer ? kBigChunk : kSmallChunk;
  for (;;) {
    const int read = unzReadCurrentFile(archive_, copyBuffer_.get(), chunk);
    // Zero is the end of the entry and a negative value is an error of the zip library, so an
    // empty entry succeeds without a write.
    if (read == 0) return true;
    if (read < 0) {
      Log(tarvo::kLogLevelError, "Failed to read the data of %s: error %d",
          target.targetPath.c_str(), read);
      return false;
    }
    if (!output.Write(copyBuffer_.get(), static_cast<size_t>(read))) {
      Log(tarvo::kLogLevelError, "Failed to write %s: %s", target.targetPath.c_str(),
          ErrnoText().c_str());
      return false;
    }
    // The event carries the size of this chunk, not a running total. Any answer other than 0 stops
    // the copy and fails the entry.
    if (Notify(kUnzipEventData, static_cast<uint64_t>(read), target.entryName, target.targetPath,
               false) != 0) {
      return false;
    }
  }
}

// The entry keeps its unpacked size as decimal text in the local extra field, such as "1048576".
// Its data is one dictionary property byte followed by the raw LZMA2 stream.
bool UnzipHandler::DecodeLzma2EntryData(UnzipOutputFile& output, const EntryTarget& target) {
  // Without a buffer the call only returns the length of the field; the second call below must
  // then deliver exactly that many bytes.
  const int extraSize = unzGetLocalExtrafield(archive_, nullptr, 0);
  if (extraSize <= 0) {
    Log(tarvo::kLogLevelError, "Failed to get extra local size for file %s",
        target.targetPath.c_str());
    return false;
  }
  std::string sizeText(static_cast<size_t>(extraSize), '\0');
  uint64_t unpackedSize = 0;
  if (unzGetLocalExtrafield(archive_, sizeText.data(), static_cast<unsigned>(extraSize)) !=
          extraSize ||
      !ParseLzma2UnpackedSize(sizeText, unpackedSize)) {
    Log(tarvo::kLogLevelError, "Invalid unpacked size for file %s", target.targetPath.c_str());
    return false;
  }
  uint8_t property = 0;
  // Taken off first so that the loop below passes the decoder nothing but the stream.
  if (unzReadCurrentFile(archive_, &property, 1) != 1) return false;
  Lzma2EntryDecoder decoder;
  if (!decoder.Init(property, unpackedSize)) {
    Log(tarvo::kLogLevelError, "Cannot decode LZMA2 data with property %u for file %s",
        static_cast<unsigned>(property), target.targetPath.c_str());
    return false;
  }
  bool ok = true;
  for (;;) {
    const int read = unzReadCurrentFile(archive_, copyBuffer_.get(), kSmallChunk);
    if (read <= 0) {
      ok = read == 0 && decoder.finished();  // a stream cut short is no whole file
      break;
    }
    size_t produced = 0;
    // Decode runs first and sets `produced` for the event; when it fails, no event is sent. A
    // chunk may add 0 bytes and still be reported.
    if (decoder.Decode(copyBuffer_.get(), static_cast<size_t>(read), produced) ==
            Lzma2EntryDecoder::Result::kError ||
        Notify(kUnzipEventData, produced, target.entryName, target.targetPath, false) != 0) {
      ok = false;
      break;
    }
  }
  if (!ok) {
    Log(tarvo::kLogLevelError, "some error for file %s", target.targetPath.c_str());
    return false;
  }
  // Written in one go after the whole stream has been decoded, so a damaged stream puts nothing
  // into the output.
  return decoder.outputSize() == 0 || output.Write(decoder.output(), decoder.outputSize());
}

bool UnzipHandler::ApplyMacMetadata(const UnzipOutputFile& metadata, const EntryTarget& target,
                                    int rootFd) {
  // "__MACOSX/<folder>/._<name>" belongs to "<folder>/<name>".
  std::vector<std::string> owner(target.components.begin() + 1, target.components.end());
  owner.back().erase(0, 2);
  // Used for messages only; the file is opened through its folder's descriptor and its last name.
  const std::string ownerPath = target.destination + "/" + UnzipSafePath::Join(owner, owner.size());
  // Links are made last; their metadata must not leave an empty file where a link belongs.
  const bool isPendingLink =
      std::any_of(pendingLinks_.begin(), pendingLinks_.end(), [&](const auto& entry) {
        // The destination is compared as well, because links noted for another destination may
        // have the same components.
        return entry.second.destination == target.destination && entry.second.components == owner;
      });
  if (isPendingLink) return true;

  ScopedFd folder = OpenFolder(rootFd, target.destination, owner, owner.size() - 1, false);
  const char* leaf = owner.back().c_str();
  ScopedFd file;
  if (folder.IsValid()) {
    // O_NONBLOCK keeps the open from hanging when a pipe has this name, and O_NOFOLLOW refuses a
    // link. A read-only descriptor is enough to set attributes.
    file.Reset(::openat(folder.Get(), leaf, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.IsValid() && errno == ENOENT) {
      // When there is no such file yet, an empty one is made to carry the attributes; O_EXCL fails
      // if something else has created the name in between.
      file.Reset(
          ::openat(folder.Get(), leaf, O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    }
  }
  if (!file.IsValid()) {
    Log(tarvo::kLogLevelError, "Failed to apply the metadata of %s: %s", ownerPath.c_str(),
        ErrnoText().c_str());
    return false;
  }
  std::string error;
  // The callback answers true for an attribute that was set or deliberately left out, and false
  // only for a failure that should fail the entry.
  const bool applied = AppleDoubleReader::ForEachAttribute(
      metadata.fd(),
      [&](const AppleDoubleAttribute& attribute) {
        if (attribute.name == kAccessControlAttribute) return true;
        const std::string name = kUserNamespace + attribute.name;
        // A value over the limit costs only this attribute, with a warning; the remaining ones are
        // still applied.
        if (attribute.size > kAppleDoubleMaxValueSize) {
          Log(tarvo::kLogLevelWarn, "The attribute %s of %s is too large to keep (%llu bytes)",
              name.c_str(), ownerPath.c_str(), static_cast<unsigned long long>(attribute.size));
          return true;
        }
        // Flags of 0 create the attribute or replace it, so applying the same metadata again gives
        // the same result.
        if (::fsetxattr(file.Get(), name.c_str(), attribute.value.data(), attribute.value.size(),
                        0) == 0) {
          return true;
        }
        // Saved at once, since building messages and logging may overwrite errno before it has
        // been judged.
        const int cause = errno;
        if (AttributeRefusedByFileSystem(cause)) {
          Log(tarvo::kLogLevelWarn, "The file system refused the attribute %s of %s: %s",
              name.c_str(), ownerPath.c_str(), ErrnoText(cause).c_str());
          return true;
        }
        error = "cannot set " + name + ": " + ErrnoText(cause);
        return false;
      },
      error);
  if (!applied) {
    // The text comes either from the callback above or from the reader, as both fill the same
    // string.
    Log(tarvo::kLogLevelError, "Failed to apply the metadata of %s: %s", ownerPath.c_str(),
        error.c_str());
  }
  return applied;
}
