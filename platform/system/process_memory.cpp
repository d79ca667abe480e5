/*
 * Turns the second field of a process's statm table, a page count, into bytes.
 */
#include "platform/system/process_memory.h"

#include <unistd.h>

#include <string>

#include "platform/files/file_io.h"
#include "platform/system/host_text.h"

namespace platform {

bool ReadResidentBytes(pid_t pid, uint64_t& bytes) {
  std::string table;
  if (ReadWholeFile("/proc/" + std::to_string(pid) + "/statm", {4096, true}, table) !=
      FileReadStatus::kOk) {
    return false;
  }
  // "size resident shared ..." in pages.
  const std::string_view text = host_text::Trim(table);
  const size_t first = text.find(' ');
  if (first == std::string_view::npos) return false;
  const size_t second = text.find(' ', first + 1);
  uint64_t pages = 0;
  // For "5000 300 200" the blanks are at 4 and 8, so substr(5, 3) gives "300"; with 4096-byte
  // pages that is 1228800 bytes. Without a second blank the length is huge and substr stops at the
  // text's end.
  if (!host_text::ParseUnsigned(text.substr(first + 1, second - first - 1), pages)) return false;
  bytes = pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  return true;
}

}  // namespace platform
