#ifndef PLATFORM_SYSTEM_HOST_TEXT_H_
#define PLATFORM_SYSTEM_HOST_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Small readers for the line-oriented texts of /etc, /proc and /sys. Private to platform/system.
namespace platform::host_text {

// Without leading and trailing blanks, tabs and line ends.
std::string_view Trim(std::string_view text);
// The lines of a text, without their line ends; a last line without one is kept.
std::vector<std::string_view> Lines(std::string_view text);
// Splits at the first `separator`; both sides trimmed. False when there is no separator.
bool SplitKeyValue(std::string_view line, char separator, std::string_view& key,
                   std::string_view& value);
// The value of the first line "KEY=VALUE" of a shell-style file (os-release, machine-info) whose
// key is `key`, without one pair of quotes around it. False when no line has the key.
bool FindShellValue(std::string_view content, std::string_view key, std::string_view& value);
// The whole text as an unsigned decimal number, nothing else allowed.
bool ParseUnsigned(std::string_view text, uint64_t& number);
// Replaces the escapes "\ooo" (octal, as in /proc/self/mounts) and "\xhh" (hexadecimal, as in
// udev link names) by the bytes they stand for; other text stays as it is.
std::string Unescape(std::string_view text);

}  // namespace platform::host_text

#endif  // PLATFORM_SYSTEM_HOST_TEXT_H_
