/*
 * Stores the resume state of a download in one file: a marker, fixed-width progress slots, then a
 * block of response headers. SlotOffset places both slots and headers, so a segment's progress can
 * be rewritten in place without moving anything else. Apart from the static header helpers, access
 * needs an open file, which open, create or reset provides. File system failures are kept in
 * lastError_; refused arguments and damaged content give false without setting it.
 */
#include "download/engine/qrmd_file_manager.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "download/engine/engine_file_utils.h"
#include "download/engine/engine_log.h"
#include "download/engine/engine_os_error.h"

namespace dle {
namespace {

// Far above any real plan (a slot per segment of at least 64 KiB); a larger file is damaged.
constexpr uint64_t kMaxResumeFileSize = 64ull << 20;
// Checking against this index first also keeps the multiplication in SlotOffset from overflowing.
constexpr uint64_t kMaxSlotIndex = (kMaxResumeFileSize - kResumeMarkerLength) / kResumeSlotLength;

bool SlotOffset(uint64_t segment, uint64_t& offset) {
  if (segment > kMaxSlotIndex) return false;
  offset = kResumeMarkerLength + kResumeSlotLength * segment;
  return true;
}

// A slot reads as blanks, 1 to 20 digits and a line end; never written it holds zero bytes
// (slot 0 then starts with the marker's line end).
bool ParseSlot(const uint8_t* slot, uint64_t& bytes) {
  // Either first byte means that no progress was written, provided the rest is zero; such a slot
  // counts as 0 bytes done.
  if (slot[0] == 0 || slot[0] == '\n') {
    for (uint64_t i = 1; i < kResumeSlotLength; ++i) {
      if (slot[i] != 0) return false;
    }
    bytes = 0;
    return true;
  }
  if (slot[kResumeSlotLength - 1] != '\n') return false;
  uint64_t at = 0;
  while (at < kResumeSlotLength - 1 && slot[at] == ' ') ++at;
  if (at == kResumeSlotLength - 1) return false;
  uint64_t value = 0;
  for (; at < kResumeSlotLength - 1; ++at) {
    if (slot[at] < '0' || slot[at] > '9') return false;
    const uint64_t digit = slot[at] - '0';
    // Tests for overflow before multiplying. With 1844674407370955161 read so far, a last digit of
    // 5 gives the 64-bit maximum and passes, while 6 is refused.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
    value = value * 10 + digit;
  }
  bytes = value;
  return true;
}

}  // namespace

QRMDFileManager::QRMDFileManager(const EngineTimings& timings) : file_(timings) {}

QRMDFileManager::~QRMDFileManager() {
  if (open_) CloseFile();
}

// open_ is cleared before the close is tried, so a failed close is not repeated by the destructor.
bool QRMDFileManager::CloseFile() {
  open_ = false;
  if (file_.closeFileHandle()) return true;
  lastError_ = file_.getLastError();
  return false;
}

bool QRMDFileManager::open(const std::string& path) {
  // An open manager keeps its current file whatever path is given, so switching files takes a
  // close first.
  if (open_) return true;
  if (!file_.initFileHandle(path)) {
    lastError_ = file_.getLastError();
    EngineLog(50, "Failed to initialize the qrmd file");
    return false;
  }
  open_ = true;
  path_ = path;
  return true;
}

bool QRMDFileManager::isValid() {
  if (!open_) {
    EngineLog(40, "QRMDFileManager: unintialized. Invalid params");
    return false;
  }
  uint8_t head[kResumeMarkerLength] = {};
  uint64_t got = 0;
  if (!file_.readAtOffset(0, head, kResumeMarkerLength, &got)) {
    lastError_ = file_.getLastError();
    return false;
  }
  // A file shorter than the marker is invalid, not a read error, and leaves lastError_ alone.
  return got == kResumeMarkerLength && std::memcmp(head, kResumeMarker, kResumeMarkerLength) == 0;
}

bool QRMDFileManager::writeQRMDMetaInfoString() {
  if (!open_) {
    EngineLog(40, "writeQRMDMetaInfoString: unintialized. Invalid params");
    return false;
  }
  const std::string line = std::string(kResumeMarker) + "\n";
  if (file_.writeAtOffset(0, reinterpret_cast<const uint8_t*>(line.data()),
                          static_cast<uint32_t>(line.size()))) {
    return true;
  }
  lastError_ = file_.getLastError();
  return false;
}

std::string QRMDFileManager::HeaderBlock(const ResumeHeaders& headers) {
  std::string block = "<headers>";
  for (const auto& [name, value] : headers) block += "@START@" + name + "{|}" + value + "@END@";
  return block + "</headers>";
}

// segmentCount must be the count the slots were laid out for. With 4 segments the slots are 0 to
// 3, slot 4 stays unused and the headers start where slot 5 would. A shorter block leaves the old
// tail behind, which the parser ignores because it stops at the first closing tag.
bool QRMDFileManager::writeHeaders(const ResumeHeaders& headers, uint64_t segmentCount) {
  if (!open_) {
    EngineLog(40, "writeQRMDMetaInfoString: unintialized.");
    return false;
  }
  uint64_t offset = 0;
  if (!SlotOffset(segmentCount + 1, offset)) return false;
  const std::string block = HeaderBlock(headers);
  if (file_.writeAtOffset(offset, reinterpret_cast<const uint8_t*>(block.data()),
                          static_cast<uint32_t>(block.size()))) {
    return true;
  }
  lastError_ = file_.getLastError();
  return false;
}

// Adds to headers without clearing it; a repeated name keeps its last value.
bool QRMDFileManager::ParseHeaderBlock(std::string_view text, ResumeHeaders& headers) {
  const size_t open = text.find("<headers>");
  const size_t close = text.find("</headers>");
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    EngineLog(40, "header xml is malformed.");
    return false;
  }
  // Skips the 9 characters of the opening tag. The 7, 5 and 3 below are the lengths of @START@,
  // @END@ and the separator.
  std::string_view rest = text.substr(open + 9, close - open - 9);
  std::string name;
  std::string value;
  for (;;) {
    const size_t start = rest.find("@START@");
    const size_t end = rest.find("@END@");
    if (start == std::string_view::npos || end == std::string_view::npos || end < start) break;
    const std::string_view item = rest.substr(start + 7, end - start - 7);
    // The first separator splits the item, so a value may contain {|} itself.
    const size_t separator = item.find("{|}");
    if (separator != std::string_view::npos) {
      name = std::string(item.substr(0, separator));
      value = std::string(item.substr(separator + 3));
    }
    headers[name] = value;
    rest = rest.substr(end + 5);
  }
  return true;
}

bool QRMDFileManager::readHeaders(ResumeHeaders& headers) {
  if (!open_) {
    EngineLog(40, "qrmd file manager is not initialized. Hence invalid parameters");
    return false;
  }
  std::unique_ptr<uint8_t[]> data;
  uint64_t length = 0;
  if (!file_.readToEnd(data, length, 0)) {
    lastError_ = file_.getLastError();
    return false;
  }
  if (length > kMaxResumeFileSize) {
    EngineLog(40, "header xml is malformed.");
    return false;
  }
  std::string_view text(reinterpret_cast<const char*>(data.get()), length);
  // Slots hold blanks, digits, line ends or zero bytes, so the search for the tag runs past them
  // without knowing the segment count.
  const size_t first = text.find('<');
  if (first == std::string_view::npos) {
    EngineLog(40, "header xml is malformed.");
    return false;
  }
  text = text.substr(first);
  const size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  return ParseHeaderBlock(text, headers);
}

bool QRMDFileManager::setSegmentProgress(uint64_t segment, uint64_t bytes) {
  if (!open_) {
    EngineLog(30, "QRMDFileManager: unintialized. Invalid params");
    return false;
  }
  uint64_t offset = 0;
  if (!SlotOffset(segment, offset)) return false;
  // One byte longer than a slot for the terminator of snprintf, which is not written to the file.
  char slot[kResumeSlotLength + 1];
  // Right-aligned to 20 places, enough for the largest 64-bit value, so a new number fully covers
  // the old one. For example, 1500 becomes 16 blanks, the four digits and a line end.
  std::snprintf(slot, sizeof slot, "%20llu\n", static_cast<unsigned long long>(bytes));
  if (file_.writeAtOffset(offset, reinterpret_cast<const uint8_t*>(slot), kResumeSlotLength)) {
    return true;
  }
  lastError_ = file_.getLastError();
  return false;
}

bool QRMDFileManager::getSegmentProgress(uint64_t segment, uint64_t& bytes) {
  if (!open_) {
    EngineLog(40, "qrmd file manager is not initialized. Hence invalid parameters");
    return false;
  }
  uint64_t offset = 0;
  if (!SlotOffset(segment, offset)) return false;
  uint8_t slot[kResumeSlotLength] = {};
  uint64_t got = 0;
  if (!file_.readAtOffset(offset, slot, kResumeSlotLength, &got)) {
    lastError_ = file_.getLastError();
    return false;
  }
  // A slot cut off by the end of the file counts as damaged, whereas one of zero bytes reads as no
  // progress.
  if (got != kResumeSlotLength || !ParseSlot(slot, bytes)) {
    EngineLog(40, "progress slot %llu of the qrmd file is damaged",
              static_cast<unsigned long long>(segment));
    return false;
  }
  return true;
}

// path_ survives the removal, because reset creates the file again under the same name.
bool QRMDFileManager::remove() {
  bool closed = true;
  if (open_) closed = CloseFile();
  open_ = false;
  if (path_.empty()) return closed;
  int errorCode = 0;
  if (!deleteFile(path_, errorCode)) {
    lastError_.type = ERROR_FILE_SYSTEM;
    lastError_.code = errorCode;
    lastError_.message = "Failed to delete the file meta file.";
    return false;
  }
  return closed;
}

// Leaves the new file without a marker, so writeQRMDMetaInfoString has to follow before isValid
// can succeed.
bool QRMDFileManager::reset() {
  if (!remove()) return false;
  int errorNumber = 0;
  if (!createLocalFile(path_, errorNumber)) {
    lastError_.type = ERROR_FILE_SYSTEM;
    lastError_.code = errorNumber;
    return false;
  }
  return open(path_);
}

bool QRMDFileManager::create(const std::string& path, const ResumeHeaders& headers,
                             uint64_t segmentCount) {
  uint64_t headerOffset = 0;
  // Checked first, so a segment count that is too large leaves the current file open and
  // untouched.
  if (!SlotOffset(segmentCount + 1, headerOffset)) return false;
  path_ = path;
  // Without this, open below would return at once and keep the old handle.
  if (open_) CloseFile();
  std::string content(kResumeMarker);
  content += '\n';
  // The zero fill makes each slot read as 0 bytes done until its first write.
  content.resize(headerOffset, '\0');
  content += HeaderBlock(headers);
  if (!writeDataToFile(path, content)) {
    lastError_.type = ERROR_FILE_SYSTEM;
    // errno is read right after the failed write, before the log call can change it.
    lastError_.code = ToCode(EngineOsErrorFromErrno(errno));
    EngineLog(50, "failed to create a file (%s) on local disk.", path.c_str());
    return false;
  }
  return open(path);
}

}  // namespace dle
