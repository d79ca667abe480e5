/*
 * Turns a Range header into the first and last byte to send from a body of known size. Syntax it
 * cannot use falls back to the whole body, while a well-formed range with no byte inside the body
 * is unsatisfiable.
 */
#include "emulator/byte_range.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

namespace emulator {
namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Only digits, and no overflow.
std::optional<uint64_t> ParseNumber(std::string_view text) {
  uint64_t value = 0;
  // from_chars stops at the first character that is no digit, so comparing end with the end of the
  // text refuses "12x".
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

ByteRange ParseByteRange(const std::string& header, uint64_t size) {
  constexpr std::string_view kUnit = "bytes=";
  ByteRange range;
  std::string_view spec = Trim(header);
  if (spec.substr(0, kUnit.size()) != kUnit) return range;
  spec = Trim(spec.substr(kUnit.size()));
  // Splits at the first dash; in "1-2-3" the rest, "2-3", is no number and the whole body is sent.
  const size_t dash = spec.find('-');
  if (dash == std::string_view::npos || spec.find(',') != std::string_view::npos) return range;
  const std::string_view firstText = Trim(spec.substr(0, dash));
  const std::string_view lastText = Trim(spec.substr(dash + 1));
  if (firstText.empty()) {
    const std::optional<uint64_t> suffix = ParseNumber(lastText);
    if (!suffix) return range;
    // An empty body must leave here, or size - 1 below would wrap around.
    if (*suffix == 0 || size == 0) {
      range.kind = ByteRange::Kind::kUnsatisfiable;
      return range;
    }
    range.kind = ByteRange::Kind::kPart;
    // For 1000 bytes "-300" gives 700 to 999; "-5000" is cut to 0 to 999.
    range.first = size - std::min(*suffix, size);
    range.last = size - 1;
    return range;
  }
  const std::optional<uint64_t> first = ParseNumber(firstText);
  const std::optional<uint64_t> last =
      lastText.empty() ? std::optional<uint64_t>(UINT64_MAX) : ParseNumber(lastText);
  if (!first || !last || *last < *first) return range;
  // Past this check size is at least 1, so size - 1 cannot wrap.
  if (*first >= size) {
    range.kind = ByteRange::Kind::kUnsatisfiable;
    return range;
  }
  range.kind = ByteRange::Kind::kPart;
  range.first = *first;
  range.last = std::min(*last, size - 1);
  return range;
}

}  // namespace emulator
