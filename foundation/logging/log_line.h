#ifndef FOUNDATION_LOGGING_LOG_LINE_H_
#define FOUNDATION_LOGGING_LOG_LINE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/logging/log_clock.h"
#include "foundation/logging/log_level.h"
#include "foundation/logging/log_target_base.h"

namespace tarvo {

// What replaces a message that carries a JSON web token.
inline constexpr const char* kTokenSkippedMessage = "Found access/device token. Log skipped.";

// "12/14/26 23:50:22:007": local month/day/two-digit year, hours:minutes:seconds and
// milliseconds. Built by hand so the process locale never changes what a line looks like.
std::string FormatLogTime(const LogTime& time);

// The time text always has this length, so a line can be built before its time is known.
inline constexpr size_t kLogTimeLength = 21;

// The time text of the last whole second a writer asked for: the local-time conversion is
// slow and takes a process-wide lock, so it runs once per second rather than once per line.
struct LogTimeCache {
  int64_t seconds = -1;
  char text[kLogTimeLength] = {};
};

// Writes the time text over the first kLogTimeLength characters of `text`, through `cache`
// when one is given.
void FillLogTime(const LogTime& time, char* text, LogTimeCache* cache = nullptr);

// Local time as "2026-12-15 14-05-09" and the local date as "2026-12-15".
std::string FormatRotationStamp(int64_t seconds);
std::string FormatLogDate(int64_t seconds);

// True when the text holds "eyJ" and, after it, ".eyJ": the header and payload of a token.
bool HoldsWebToken(const std::string& message);

// Replaces the value between the open and close tag of every element named by one of the
// masked keys with "****", matching tags in any letter case; empty values and open tags
// without a later close tag are left alone.
void MaskSecretElements(std::string& message);

// The fields of one line that are not the record's own.
struct LogLineContext {
  std::string separator;
  std::string threadId;  // empty when thread ids are off
  unsigned effectiveUserId = 0;
};

// Keeps secrets out of a message: one with a token is replaced and its level becomes WARN;
// any other is masked. Runs on the whole message, before it is cut to the line's limit, so a
// cut can never leave a secret without its closing tag.
void GuardLogMessage(LogLevel& level, std::string& message);

// The whole line without its newline: time, level, the six names, thread, user and the
// message, which the caller has guarded already.
std::string BuildLogLine(std::string_view timeText, LogLevel level, const LogNames& names,
                         const std::string& message, const LogLineContext& context);

}  // namespace tarvo

#endif  // FOUNDATION_LOGGING_LOG_LINE_H_
