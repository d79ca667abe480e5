/*
 * Finds the disk image the installer was started from and takes out the settings text stored in
 * that image's property list. getEmbeddedData drives the whole path: it locates the image, has
 * ReadImagePayload cut out the encoded text, checks the letters and decodes them. Each step that
 * fails ends the call with false, and the data is handed over after the last check. The places to
 * search come in through EmbeddedPayloadSources, so they can be replaced without touching the
 * platform.
 */
#include "installer/config/embedded_payload.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <vector>

#include "foundation/archive/disk_image_format.h"
#include "foundation/logging/log_level.h"
#include "foundation/text/string_utils.h"
#include "installer/log/installer_log.h"
#include "platform/files/scoped_fd.h"
#include "platform/settings/platform_settings.h"
#include "platform/settings/running_bundle.h"

namespace {

constexpr char kPayloadKey[] = "<key>ProductDetails</key>";
constexpr char kStringStart[] = "<string>";
constexpr char kStringEnd[] = "</string>";

// Collects what the search needs from the running system; the volumes folder hangs below
// systemRoot, so another root moves it along.
EmbeddedPayloadSources PlatformSources() {
  EmbeddedPayloadSources sources;
  sources.bundlePath = platform::RunningBundlePath();
  sources.volumesFolder = platform::GetPlatformSettings().systemRoot + "/Volumes";
  GetCurrentOSVersion(sources.osVersion);
  return sources;
}

// Standard Base64 letters and padding; a property list may wrap the text in whitespace. The
// decoder would skip other characters, which would make any text a payload.
bool IsBase64Text(const std::string& text) {
  for (const char c : text) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
    // Looks at single characters, not at the length or the place of the padding, and passes empty
    // text; the caller tests for that separately.
    if (!letter && c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

}  // namespace

ImagePayloadResult ReadImagePayload(const std::string& imagePath, std::string& payload) {
  // O_NONBLOCK keeps the open from hanging when the path names a FIFO with no writer; such a file
  // is turned away by the S_ISREG test afterwards.
  const ScopedFd image(open(imagePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!image.IsValid()) return ImagePayloadResult::kCannotOpen;
  struct stat status {};
  DiskImageTrailer trailer;
  std::string list;
  // The order matters: the size is valid only once fstat has succeeded, and the trailer must be
  // read before the property list that it helps to find.
  if (fstat(image.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      !ReadDiskImageTrailer(image.Get(), static_cast<uint64_t>(status.st_size), trailer) ||
      !ReadDiskImagePropertyList(image.Get(), static_cast<uint64_t>(status.st_size), trailer,
                                 list)) {
    return ImagePayloadResult::kNotFound;
  }
  const size_t key = list.find(kPayloadKey);
  if (key == std::string::npos) return ImagePayloadResult::kNotFound;
  // The list is searched as plain text, not parsed, so this takes the first string element after
  // the key.
  const size_t start = list.find(kStringStart, key);
  if (start == std::string::npos) return ImagePayloadResult::kNotFound;
  const size_t end = list.find(kStringEnd, start);
  if (end == std::string::npos) return ImagePayloadResult::kNotFound;
  // sizeof counts the terminating null, so "<string>" gives 9 - 1 = 8 characters to step over. The
  // payload is assigned just below and left untouched on the other paths.
  const size_t text = start + sizeof kStringStart - 1;
  payload = list.substr(text, end - text);
  return ImagePayloadResult::kFound;
}

EmbeddedPayload::EmbeddedPayload() : EmbeddedPayload(PlatformSources()) {}

EmbeddedPayload::EmbeddedPayload(EmbeddedPayloadSources sources) : sources_(std::move(sources)) {}

bool EmbeddedPayload::readEmbeddedPayload(const std::string& sourcePath, std::string& imagePath,
                                          std::string& mountPoint, std::string& payload) {
  if (!getSelfDmgPath(sourcePath, imagePath, mountPoint)) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kLogCategory,
                   "Unable to fetch mounted DMG path");
    return false;
  }
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelDebug, kLogCategory, "Mounted DMG path : %s",
                 imagePath.c_str());
  const ImagePayloadResult result = ReadImagePayload(imagePath, payload);
  // An image that opens but holds no payload is not logged here; the caller merely gets false.
  if (result == ImagePayloadResult::kCannotOpen) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kLogCategory,
                   "Unable to read DMG file from path: %s", imagePath.c_str());
  }
  return result == ImagePayloadResult::kFound;
}

bool EmbeddedPayload::getEmbeddedData(const std::string& sourcePath, std::string& imagePath,
                                      std::string& mountPoint, std::string& data) {
  std::string payload;
  if (!readEmbeddedPayload(sourcePath, imagePath, mountPoint, payload)) return false;
  std::vector<unsigned char> bytes;
  int32_t size = 0;
  // Evaluated left to right: empty text is dropped first, and the letters are checked before the
  // decoder runs, since it would skip foreign characters. The last test catches text from which no
  // byte was decoded.
  if (payload.empty() || !IsBase64Text(payload) ||
      !StringUtils::utilDecodeBase64Data(payload.c_str(), static_cast<int32_t>(payload.size()),
                                         &bytes, size) ||
      bytes.empty()) {
    return false;
  }
  // Copies by range, so a null byte in the decoded data does not cut it short.
  data.assign(bytes.begin(), bytes.end());
  return true;
}
