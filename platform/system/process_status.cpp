/*
 * Answers two questions from the text tables under /proc: this process's umask and whether a
 * thread has ended. Both functions read a table afresh and pick out one field, and both give the
 * cautious answer, nullopt or "not gone", when the text cannot be read or understood.
 */
#include "platform/system/process_status.h"

#include <signal.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>

#include "platform/files/file_io.h"
#include "platform/system/host_text.h"

namespace platform {

std::optional<mode_t> ReadOwnUmask() {
  std::string status;
  if (ReadWholeFile("/proc/self/status", {1 << 16, true}, status) != FileReadStatus::kOk) {
    return std::nullopt;
  }
  for (const std::string_view line : host_text::Lines(status)) {
    std::string_view key;
    std::string_view value;
    if (!host_text::SplitKeyValue(line, ':', key, value) || key != "Umask") continue;
    unsigned mask = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), mask, 8);
    // The value must be octal digits to its very end: "0022" gives 022, while "0022x" gives
    // nullopt rather than a half-read mask.
    if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return static_cast<mode_t>(mask & 0777);
  }
  return std::nullopt;
}

bool ThreadIsGone(pid_t tid) {
  // Signal 0 delivers nothing and only tests for existence. ESRCH alone proves absence; EPERM, for
  // one, means the target exists but may not be signalled.
  if (kill(tid, 0) != 0) return errno == ESRCH;
  std::string stat;
  if (ReadWholeFile("/proc/" + std::to_string(tid) + "/stat", {4096, true}, stat) !=
      FileReadStatus::kOk) {
    return false;
  }
  // "tid (name) S ...": the name may hold anything, so the state follows the last ")".
  const size_t close = stat.rfind(')');
  // The state letter stands two places after the bracket, past one blank, so a text cut short
  // there counts as alive.
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  // Z is a zombie, exited but not reaped; X is dead.
  return stat[close + 2] == 'Z' || stat[close + 2] == 'X';
}

}  // namespace platform
