/*
 * Takes the archive's current entry from its name to a finished file, folder or deferred link.
 * ExtractCurrentFile opens the destination, reads the entry, validates its name and fills an
 * EntryTarget that the later steps share. ExtractLink and ExtractFolder only record links and
 * folder modes for later, so the pending lists must be applied after the entries are written.
 * ExtractFile sends the data through entryReader_ into an UnzipOutputFile, and then either moves
 * that file into place or reads Apple metadata out of it. copyBuffer_ and entryReader_ belong to
 * the handler, so one entry must be closed before the next is opened.
 */
#include <fcntl.h>
#include <limits.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/archive/apple_double.h"
#include "foundation/archive/lzma2_decoder.h"
#include "foundation/archive/unzip_entry_reader.h"
#include "foundation/archive/unzip_handler.h"
#include "foundation/archive/unzip_output_file.h"
#include "foundation/archive/unzip_safe_path.h"
#include "foundation/text/string_utils.h"

namespace {

constexpr size_t kSmallChunk = 65536;
// Also the furthest offset CopyEntryData fills in copyBuffer_, so that buffer must hold at least
// this many bytes.
constexpr size_t kBigChunk = 262144;
constexpr size_t kLinkChunk = 65535;
constexpr size_t kIoPiece = 65536;
constexpr uint64_t kFileTypeMask = 0xF000;
constexpr uint64_t kSymbolicLinkType = 0xA000;
constexpr char kMacMetadataFolder[] = "__MACOSX/";
constexpr char kMetadataTempTemplate[] = "/tmp/qxzzip.temp.XXXXXX";
constexpr char kAppleDoublePrefix[] = "._";
// macOS access-control entries name users by GUID; nothing here can take them.
constexpr char kAccessControlAttribute[] = "com.apple.acl.text";
constexpr char kUserNamespace[] = "user.";
// The last failed attempt returns without waiting, so 20 attempts mean at most 19 pauses.
constexpr int kAttempts = 20;

// Callers pass a saved error number once other calls may have changed errno, and rely on the
// default right after a failure.
std::string ErrnoText(int errorNumber = -1) {
  std::string text;
  return StringUtils::utilErrnoToString(text, errorNumber);
}

// UINT64_MAX is what -1 becomes as an unsigned value. Without a usable mode a file gets
// DefaultFileMode(), and a folder has no mode recorded for later.
bool UsableMode(uint64_t mode) { return mode != 0 && mode != UINT64_MAX; }

// Limits of the file system rather than faults of the archive: the attribute is left out.
bool AttributeRefusedByFileSystem(int error) {
  // Linux reports a value above its size limit as E2BIG and an overlong name as ERANGE. Other
  // errors make ApplyMacMetadata fail.
  return error == ENOTSUP || error == EOPNOTSUPP || error == E2BIG || error == ENOSPC ||
         error == ERANGE;
}

}  // namespace

// Steps run from cheap checks to writing: no data is read and nothing but the destination is
// opened until the name has been accepted. True also covers entries that were skipped or merely
// deferred, so it does not prove that a file now exists.
bool UnzipHandler::ExtractCurrentFile(const char* destination, bool namesOnly, int64_t modeOverride,
                                      bool bigBuffer) {
  if (archive_ == nullptr) return false;
  EntryTarget target;
  target.destination = destination != nullptr ? destination : basePath;
  if (!OpenDestination(target.destination)) {
    Log(tarvo::kLogLevelError, "Failed to create destinationFolder '%s'.  %s",
        target.destination.c_str(), ErrnoText().c_str());
    return false;
  }
  UnzipEntryInfo info;
  if (!ReadCurrentEntry(info, target.record)) {
    Log(tarvo::kLogLevelError, "Failed to read the entry information in %s",
        target.destination.c_str());
    return false;
  }
  // Entries of one name differ in their central directory offset, so the offset tells which of
  // them is current. A replaced entry counts as handled and returns true.
  if (directory_.IsReplaced(unzGetOffset64(archive_))) {
    Log(tarvo::kLogLevelInfo, "Skipped entry '%s': a later entry of the same name replaces it",
        info.name.c_str());
    return true;
  }
  target.entryName = info.name;
  // Without a "/" rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name. "a/b.txt"
  // becomes "b.txt", and "__MACOSX/._b.txt" becomes "._b.txt", which no longer matches the
  // metadata prefix below and is extracted as a normal file.
  if (namesOnly) target.entryName = info.name.substr(info.name.rfind('/') + 1);
  // This joined path serves messages, events and the keys of the pending maps. Folders and files
  // are reached through the components and folder descriptors instead, so changing its form does
  // not change where data lands.
  target.targetPath = target.destination;
  if (target.targetPath.empty() || target.targetPath.back() != '/') target.targetPath += '/';
  target.targetPath += target.entryName;

  // The type sits in the top four bits: 0120777 is 0xA1FF, and masking leaves 0xA000. The stored
  // mode is tested, not modeOverride, so an override cannot turn a link into a file or the
  // reverse.
  const bool isLink = (info.unixMode & kFileTypeMask) == kSymbolicLinkType;
  // Only a folder entry may come down to no components at all, meaning the destination itself.
  // Links and files need a last component, because the code below takes components.back() and
  // size() - 1 without checking again.
  if (!UnzipSafePath::SplitEntryName(target.entryName, target.components) ||
      (target.components.empty() && (isLink || !info.isFolder))) {
    Log(tarvo::kLogLevelError,
        "Refused entry '%s': an entry name must be relative, name a file and stay inside the "
        "destination folder",
        target.entryName.c_str());
    return false;
  }
  target.mode = modeOverride == -1 ? info.unixMode : static_cast<uint64_t>(modeOverride);
  if (isLink) return ExtractLink(target);

  FileKind kind = FileKind::kNormal;
  if (target.entryName.rfind(kMacMetadataFolder, 0) == 0) {
    const std::string& fileName = target.components.back();
    // A bare "._" names no owner, so the length test sends it to kMacOther, as it does any other
    // name without the prefix.
    kind = fileName.size() > 2 && fileName.rfind(kAppleDoublePrefix, 0) == 0 && !info.isFolder
               ? FileKind::kMacMetadata
               : FileKind::kMacOther;
  }
  if (kind == FileKind::kMacMetadata) {
    // "__MACOSX/<folder>/._<name>" belongs to "<folder>/<name>", which obeys the rules of any
    // entry name: no "." or ".." may stand in for <name>.
    const std::string owner = target.components.back().substr(2);
    if (target.components.size() < 2 || owner == "." || owner == "..") {
      Log(tarvo::kLogLevelError,
          "Refused entry '%s': the file its metadata belongs to must lie inside the destination "
          "folder",
          target.entryName.c_str());
      return false;
    }
  }
  if (info.isFolder) return ExtractFolder(target);
  return ExtractFile(target, kind, bigBuffer);
}

// Needs at least one component, which ExtractCurrentFile ensures. The target text is read and
// checked now, but the link is only queued, so entries extracted later cannot be written through
// it.
bool UnzipHandler::ExtractLink(const EntryTarget& target) {
  const std::vector<std::string> folderPart(target.components.begin(), target.components.end() - 1);
  if (DestinationFolder(target.components, folderPart.size(), true) < 0) {
    Log(tarvo::kLogLevelError, "Failed to CreateFilePath: %s", target.targetPath.c_str());
    return false;
  }
  if (!OpenEntry(target)) return false;
  std::string error;
  std::string linkTarget;
  for (;;) {
    size_t got = 0;
    const auto result = entryReader_.Read(copyBuffer_.get(), kLinkChunk, got, error);
    if (result == UnzipEntryReader::Result::kEnd) break;
    // The length is tested before appending, so the text can pass PATH_MAX by at most one chunk
    // before the loop gives up. The test after the loop catches a last chunk that went over.
    if (result == UnzipEntryReader::Result::kError || linkTarget.size() >= PATH_MAX) {
      entryReader_.Close();
      Log(tarvo::kLogLevelError, "Failed to read the link %s: %s", target.targetPath.c_str(),
          result == UnzipEntryReader::Result::kError ? error.c_str() : "its target is too long");
      return false;
    }
    const char* chunk = reinterpret_cast<const char*>(copyBuffer_.get());
    // Each chunk is cut at its first NUL byte, since a link target is a C string to the system.
    linkTarget.append(chunk, strnlen(chunk, got));
  }
  entryReader_.Close();
  if (linkTarget.size() >= PATH_MAX ||
      !UnzipSafePath::LinkTargetStaysInside(destination_.Get(), folderPart, linkTarget)) {
    Log(tarvo::kLogLevelError,
        "Refused link '%s' to '%s': a link target must be relative and stay inside the "
        "destination folder",
        target.targetPath.c_str(), linkTarget.substr(0, PATH_MAX).c_str());
    return false;
  }
  // try_emplace keeps a link already queued for the same path and drops the newer one.
  pendingLinks_.try_emplace(
      target.targetPath, PendingLink{linkTarget, target.entryName, target.mode, target.destination,
                                     target.components});
  return true;
}

bool UnzipHandler::ExtractFolder(const EntryTarget& target) {
  if (DestinationFolder(target.components, target.components.size(), true) < 0) {
    Log(tarvo::kLogLevelError, "Failed to CreateFilePath: %s. %s", target.targetPath.c_str(),
        ErrnoText().c_str());
    return false;
  }
  // Applied once the folder's contents are written, so a read-only folder can still be filled.
  // A name that comes down to the destination itself leaves its mode to the caller.
  if (UsableMode(target.mode) && !target.components.empty()) {
    // A later entry for the same path replaces the mode. The mask drops the type bits, so 040755
    // is kept as 0755.
    pendingFolderModes_.insert_or_assign(
        target.targetPath, PendingFolderMode{target.destination, target.components,
                                             static_cast<mode_t>(target.mode & 0777)});
  }
  return Notify(kUnzipEventEntryDone, 0, target.entryName, target.targetPath, true) !=
         kUnzipCallbackCancel;
}

// Metadata files go to a temporary file outside the destination and send no start event. Of the
// other kinds only kNormal is committed: kMacOther data is read and written to its temporary file
// but never moved into place.
bool UnzipHandler::ExtractFile(const EntryTarget& target, FileKind kind, bool bigBuffer) {
  UnzipOutputFile output;
  if (kind == FileKind::kMacMetadata) {
    if (!output.CreateAt(kMetadataTempTemplate)) {
      Log(tarvo::kLogLevelError, "Failed to create temp file: %s", kMetadataTempTemplate);
      return false;
    }
  } else {
    const int folder = DestinationFolder(target.components, target.components.size() - 1, true);
    if (folder < 0) {
      Log(tarvo::kLogLevelError, "Failed to CreateFilePath: %s. %s", target.targetPath.c_str(),
          ErrnoText().c_str());
      return false;
    }
    const int32_t answer =
        Notify(kUnzipEventFileStart, 0, target.entryName, target.targetPath, false);
    if (answer == kUnzipCallbackCancel) return false;
    // A skip is a success, though the parent folders exist by now. The question comes before
    // OpenOutput, so no temporary file is made for a skipped entry.
    if (answer == kUnzipCallbackSkip) return true;
    if (!OpenOutput(output, target, folder)) return false;
  }

  bool ok = WriteEntryData(output, target, bigBuffer);
  const std::string written = kind == FileKind::kMacMetadata ? output.name() : target.targetPath;
  if (ok && kind == FileKind::kNormal) {
    const mode_t mode =
        UsableMode(target.mode) ? static_cast<mode_t>(target.mode & 07777) : DefaultFileMode();
    // The output was created in the target's own folder, so the last component is enough as the
    // new name. This comes before the done event, so the callback finds a successfully written
    // file under its final name.
    if (!output.CommitAs(target.components.back(), mode)) {
      Log(tarvo::kLogLevelError, "Failed to move the file into place: %s. %s",
          target.targetPath.c_str(), ErrnoText().c_str());
      ok = false;
    }
  }
  // Sent after a failure too, and the answer is ignored. For metadata it names the temporary file,
  // which must stay open until ApplyMacMetadata has read it.
  Notify(kUnzipEventEntryDone, 0, target.entryName, written, false);
  if (ok && kind == FileKind::kMacMetadata) ok = ApplyMacMetadata(output, target);
  return ok;
}

bool UnzipHandler::OpenOutput(UnzipOutputFile& output, const EntryTarget& target, int folderFd) {
  for (int attempt = 1;; ++attempt) {
    // Each attempt draws a new random name, so a clash with an existing file is not repeated.
    if (output.CreateIn(folderFd, tempNames_())) return true;
    // Captured before logging, which could change errno.
    const std::string error = ErrnoText();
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

bool UnzipHandler::OpenEntry(const EntryTarget& target) {
  std::string error;
  // An absent password is passed as null, which keeps it distinct from an empty one.
  if (entryReader_.Open(directory_, target.record, password ? password->c_str() : nullptr,
                        error)) {
    return true;
  }
  Log(tarvo::kLogLevelError, "Failed to open the entry %s: %s", target.targetPath.c_str(),
      error.c_str());
  return false;
}

// Closes the reader whether or not the copy succeeded, so the helpers can return early. For other
// compression modes no data is read and the result stays true.
bool UnzipHandler::WriteEntryData(UnzipOutputFile& output, const EntryTarget& target,
                                  bool bigBuffer) {
  if (!OpenEntry(target)) return false;
  bool ok = true;
  if (compressionMode == 0 || compressionMode == -1) {
    ok = CopyEntryData(output, target, bigBuffer);
  } else if (compressionMode == 1) {
    ok = DecodeLzma2EntryData(output, target);
  }
  entryReader_.Close();
  return ok;
}

// With the small chunk, 300000 bytes are reported as four events of 65536 and one of 37856; with
// the big one, as 262144 and 37856. An empty entry sends no data event. Any nonzero answer stops
// the copy, including the value that means skip at the start.
bool UnzipHandler::CopyEntryData(UnzipOutputFile& output, const EntryTarget& target,
                                 bool bigBuffer) {
  // Data moves in pieces small enough to stay in the processor's cache between reading, checking
  // and writing; progress is reported per chunk of the chosen size.
  const size_t chunk = bigBuffer ? kBigChunk : kSmallChunk;
  size_t filled = 0;
  for (;;) {
    size_t got = 0;
    std::string error;
    const auto result = entryReader_.Read(copyBuffer_.get() + filled,
                                          std::min(kIoPiece, chunk - filled), got, error);
    if (result == UnzipEntryReader::Result::kError) {
      Log(tarvo::kLogLevelError, "Failed to read the data of %s: %s", target.targetPath.c_str(),
          error.c_str());
      return false;
    }
    // Written before the end is tested, because the read that reports the end may still deliver
    // bytes.
    if (got > 0 && !output.Write(copyBuffer_.get() + filled, got)) {
      Log(tarvo::kLogLevelError, "Failed to write %s: %s", target.targetPath.c_str(),
          ErrnoText().c_str());
      return false;
    }
    filled += got;
    const bool end = result == UnzipEntryReader::Result::kEnd;
    if ((filled == chunk || (end && filled > 0)) &&
        Notify(kUnzipEventData, filled, target.entryName, target.targetPath, false) != 0) {
      return false;
    }
    if (end) return true;
    if (filled == chunk) filled = 0;
  }
}

// The unpacked size comes as text from the local header's extra field, and the first data byte is
// the LZMA2 property that sets up the decoder. Both are needed before the first chunk can be
// decoded.
bool UnzipHandler::DecodeLzma2EntryData(UnzipOutputFile& output, const EntryTarget& target) {
  const std::string& sizeText = entryReader_.localExtra();
  if (sizeText.empty()) {
    Log(tarvo::kLogLevelError, "Failed to get extra local size for file %s",
        target.targetPath.c_str());
    return false;
  }
  uint64_t unpackedSize = 0;
  if (!ParseLzma2UnpackedSize(sizeText, unpackedSize)) {
    Log(tarvo::kLogLevelError, "Invalid unpacked size for file %s", target.targetPath.c_str());
    return false;
  }
  std::string error;
  size_t got = 0;
  uint8_t property = 0;
  if (entryReader_.Read(&property, 1, got, error) != UnzipEntryReader::Result::kData) return false;
  Lzma2EntryDecoder decoder;
  if (!decoder.Init(property, unpackedSize)) {
    Log(tarvo::kLogLevelError, "Cannot decode LZMA2 data with property %u for file %s",
        static_cast<unsigned>(property), target.targetPath.c_str());
    return false;
  }
  bool writeFailed = false;
  // writeFailed lets the loop tell a failed write from a fault in the data, which alone is logged
  // as a decoding error.
  const Lzma2EntryDecoder::Sink sink = [&](const uint8_t* data, size_t size) {
    writeFailed = !output.Write(data, size);
    return !writeFailed;
  };
  for (;;) {
    const auto result = entryReader_.Read(copyBuffer_.get(), kSmallChunk, got, error);
    if (result == UnzipEntryReader::Result::kEnd) break;
    size_t produced = 0;
    // The order matters: a failed read must not reach the decoder, and Notify needs the count
    // Decode produced. Progress is therefore in unpacked bytes, unlike the packed size of the
    // chunk read.
    if (result == UnzipEntryReader::Result::kError ||
        decoder.Decode(copyBuffer_.get(), got, sink, produced) ==
            Lzma2EntryDecoder::Result::kError ||
        Notify(kUnzipEventData, produced, target.entryName, target.targetPath, false) != 0) {
      if (writeFailed) return false;
      Log(tarvo::kLogLevelError, "some error for file %s%s%s", target.targetPath.c_str(),
          error.empty() ? "" : ": ", error.c_str());
      return false;
    }
  }
  // The input can run out without a decoding error, so a truncated stream is only noticed here.
  if (!decoder.finishedWhole()) {
    Log(tarvo::kLogLevelError,
        "some error for file %s: the LZMA2 data decodes to %llu bytes, not the %llu its size "
        "gives",
        target.targetPath.c_str(), static_cast<unsigned long long>(decoder.decoded()),
        static_cast<unsigned long long>(unpackedSize));
    return false;
  }
  return true;
}

// Maps "__MACOSX/dir/._a.txt" to "dir/a.txt" by dropping the first component and the two prefix
// characters. It relies on ExtractCurrentFile having checked that there are two components or more
// and that the owner is not "." or "..".
bool UnzipHandler::ApplyMacMetadata(const UnzipOutputFile& metadata, const EntryTarget& target) {
  std::vector<std::string> owner(target.components.begin() + 1, target.components.end());
  owner.back().erase(0, 2);
  const std::string ownerPath = target.destination + "/" + UnzipSafePath::Join(owner, owner.size());
  // Links are made last; their metadata must not leave an empty file where a link belongs.
  const bool isPendingLink =
      std::any_of(pendingLinks_.begin(), pendingLinks_.end(), [&](const auto& entry) {
        // The destination is compared as well, since the list can hold links queued for different
        // destinations.
        return entry.second.destination == target.destination && entry.second.components == owner;
      });
  if (isPendingLink) return true;

  // Nothing is created here: metadata alone does not bring a missing folder into being, and the
  // entry fails instead.
  const int folder = DestinationFolder(owner, owner.size() - 1, false);
  const char* leaf = owner.back().c_str();
  ScopedFd file;
  if (folder >= 0) {
    // O_NOFOLLOW refuses a link in the owner's place, and O_NONBLOCK keeps a FIFO from blocking
    // the open. Read access is enough for fsetxattr and also lets the owner be a folder.
    file.Reset(::openat(folder, leaf, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.IsValid() && errno == ENOENT) {
      // The owner is not there yet, so an empty file is made to carry the attributes. O_EXCL makes
      // this fail if something has appeared under the name since the first open.
      file.Reset(::openat(folder, leaf, O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          DefaultFileMode()));
    }
  }
  if (!file.IsValid()) {
    Log(tarvo::kLogLevelError, "Failed to apply the metadata of %s: %s", ownerPath.c_str(),
        ErrnoText().c_str());
    return false;
  }
  std::string error;
  // Returning true from the callback moves on to the next attribute, so one that is left out does
  // not cost the others. False ends the walk and fails the entry.
  const bool applied = AppleDoubleReader::ForEachAttribute(
      metadata.fd(),
      [&](const AppleDoubleAttribute& attribute) {
        if (attribute.name == kAccessControlAttribute) return true;
        // On Linux ordinary files take freely named attributes from unprivileged processes only in
        // the "user." namespace, so "com.apple.FinderInfo" becomes "user.com.apple.FinderInfo".
        const std::string name = kUserNamespace + attribute.name;
        if (attribute.size > kAppleDoubleMaxValueSize) {
          Log(tarvo::kLogLevelWarn, "The attribute %s of %s is too large to keep (%llu bytes)",
              name.c_str(), ownerPath.c_str(), static_cast<unsigned long long>(attribute.size));
          return true;
        }
        // Flags of 0 create the attribute or replace an existing value, so extracting over earlier
        // output works.
        if (::fsetxattr(file.Get(), name.c_str(), attribute.value.data(), attribute.value.size(),
                        0) == 0) {
          return true;
        }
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
    Log(tarvo::kLogLevelError, "Failed to apply the metadata of %s: %s", ownerPath.c_str(),
        error.c_str());
  }
  return applied;
}
