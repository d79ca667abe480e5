#include "platform/system/host_text.h"

#include <charconv>

namespace platform::host_text {
namespace {

constexpr std::string_view kBlanks = " \t\r\n";

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool SplitKeyValue(std::string_view line, char separator, std::string_view& key,
                   std::string_view& value) {
  const size_t at = line.find(separator);
  if (at == std::string_view::npos) return false;
  key = Trim(line.substr(0, at));
  value = Trim(line.substr(at + 1));
  return true;
}

bool FindShellValue(std::string_view content, std::string_view key, std::string_view& value) {
  for (std::string_view line : Lines(content)) {
    std::string_view lineKey;
    std::string_view text;
    if (!SplitKeyValue(line, '=', lineKey, text) || lineKey != key) continue;
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
        text.back() == text.front()) {
      text = text.substr(1, text.size() - 2);
    }
    value = text;
    return true;
  }
  return false;
}

bool ParseUnsigned(std::string_view text, uint64_t& number) {
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  uint64_t parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  number = parsed;
  return true;
}

std::string Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3' &&
        IsOctal(text[i + 2]) && IsOctal(text[i + 3])) {
      out.push_back(static_cast<char>(((text[i + 1] - '0') << 6) | ((text[i + 2] - '0') << 3) |
                                      (text[i + 3] - '0')));
      i += 3;
    } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
               IsHex(text[i + 2]) && IsHex(text[i + 3])) {
      unsigned value = 0;
      std::from_chars(text.data() + i + 2, text.data() + i + 4, value, 16);
      out.push_back(static_cast<char>(value));
      i += 3;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace platform::host_text
