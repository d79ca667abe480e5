/*
 * Turns a record into the text of one log line and keeps secrets out of it. A message passes
 * GuardLogMessage first, which either replaces it or has MaskSecretElements edit it in place;
 * BuildLogLine then joins it unchecked to the time text and the other fields. The stamp and date
 * texts share LocalTime with the line's time. The only memory between calls is the LogTimeCache a
 * caller passes in.
 */
#include "foundation/logging/log_line.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace tarvo {
namespace {

// Keys must be lower case, as they are looked up in a lower-cased copy. Each is searched with its
// brackets, so "user" does not match "<username>".
constexpr std::array<const char*, 9> kMaskedKeys = {
    "proxyusername", "proxy-user",    "proxyuser", "user",     "username",
    "proxy-password", "proxypassword", "password",  "proxypass"};

constexpr const char* kMask = "****";

tm LocalTime(int64_t seconds) {
  const time_t value = static_cast<time_t>(seconds);
  tm local {};
  localtime_r(&value, &local);
  return local;
}

// Lower-cases ASCII letters only, so every byte keeps its position in UTF-8 text.
std::string LowerAscii(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// A null field still gets its separator, so the fields after it keep their position in the line.
void AppendField(std::string& line, const char* field, const std::string& separator) {
  if (field != nullptr) line += field;
  line += separator;
}

}  // namespace

std::string FormatLogTime(const LogTime& time) {
  std::string text(kLogTimeLength, ' ');
  FillLogTime(time, text.data());
  return text;
}

void FillLogTime(const LogTime& time, char* text, LogTimeCache* cache) {
  if (cache != nullptr) {
    if (cache->seconds != time.seconds) {
      // This call passes no cache and so takes the converting branch; its zero milliseconds are
      // overwritten below.
      FillLogTime({time.seconds, 0}, cache->text);
      cache->seconds = time.seconds;
    }
    std::memcpy(text, cache->text, kLogTimeLength);
  } else {
    const tm local = LocalTime(time.seconds);
    const int fields[] = {local.tm_mon + 1, local.tm_mday, (local.tm_year + 1900) % 100,
                          local.tm_hour,    local.tm_min,  local.tm_sec};
    // One separator follows each two-digit field: at i = 2 the year 26 fills text[6] and text[7],
    // and the blank goes to text[8]. The last colon lands at 17, just before the milliseconds.
    const char separators[] = "// :::";
    for (size_t i = 0; i < 6; ++i) {
      text[i * 3] = static_cast<char>('0' + fields[i] / 10 % 10);
      text[i * 3 + 1] = static_cast<char>('0' + fields[i] % 10);
      text[i * 3 + 2] = separators[i];
    }
  }
  // 7999 microseconds give 7, printed "007"; the clamp keeps the value to three digits. No
  // terminating zero is written.
  const int millis = std::clamp(static_cast<int>(time.microseconds / 1000), 0, 999);
  text[18] = static_cast<char>('0' + millis / 100);
  text[19] = static_cast<char>('0' + millis / 10 % 10);
  text[20] = static_cast<char>('0' + millis % 10);
}

std::string FormatRotationStamp(int64_t seconds) {
  const tm local = LocalTime(seconds);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d-%02d-%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

std::string FormatLogDate(int64_t seconds) {
  const tm local = LocalTime(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday);
  return text;
}

bool HoldsWebToken(const std::string& message) {
  // Starting from the first "eyJ" gives the second search the widest range. In ".eyJ before eyJ"
  // it starts at 4, behind the only ".eyJ", and finds nothing.
  const size_t first = message.find("eyJ");
  return first != std::string::npos && message.find(".eyJ", first + 3) != std::string::npos;
}

void MaskSecretElements(std::string& message) {
  // Most messages hold no element at all.
  if (message.find('<') == std::string::npos) return;
  // Tags are found in this copy but the edit is made in both strings; they must stay equal in
  // length or the offsets would point to the wrong bytes.
  std::string lower = LowerAscii(message);
  for (const char* key : kMaskedKeys) {
    const std::string open = std::string("<") + key + ">";
    const std::string close = std::string("</") + key + ">";
    size_t from = 0;
    for (;;) {
      const size_t openAt = lower.find(open, from);
      if (openAt == std::string::npos) break;
      const size_t valueAt = openAt + open.size();
      const size_t closeAt = lower.find(close, valueAt);
      // No close tag after this open tag means none after any later one either.
      if (closeAt == std::string::npos) break;
      if (closeAt == valueAt) {
        from = valueAt;
        continue;
      }
      message.replace(valueAt, closeAt - valueAt, kMask);
      lower.replace(valueAt, closeAt - valueAt, kMask);
      // For "<user>bob</user>" valueAt is 6 and closeAt 9; after the edit the search resumes at 6
      // + 4 + 7 = 17, behind the close tag.
      from = valueAt + std::char_traits<char>::length(kMask) + close.size();
    }
  }
}

void GuardLogMessage(LogLevel& level, std::string& message) {
  if (HoldsWebToken(message)) {
    // Nothing of the original text remains, so no masking is needed. The level is set, not raised:
    // an ERROR record becomes WARN too.
    message = kTokenSkippedMessage;
    level = kLogLevelWarn;
  } else {
    MaskSecretElements(message);
  }
}

std::string BuildLogLine(std::string_view timeText, LogLevel level, const LogNames& names,
                         const std::string& message, const LogLineContext& context) {
  const std::string& separator = context.separator;
  std::string line;
  line.reserve(timeText.size() + message.size() + 128);  // room for the names and a newline
  line += timeText;
  line += separator;
  line += '[';
  line += LogLevelName(level);
  line += ']';
  line += separator;
  for (const char* name : {names.prefix, names.role, names.module, names.component, names.tag,
                           names.subTag}) {
    AppendField(line, name, separator);
  }
  line += context.threadId;
  line += separator;
  line += std::to_string(context.effectiveUserId);
  line += separator;
  line += message;
  return line;
}

}  // namespace tarvo
