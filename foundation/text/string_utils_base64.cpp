#include "foundation/text/string_utils.h"

#include <cstdint>
#include <iterator>
#include <string_view>

#include "foundation/logging/logger.h"
#include "foundation/text/base64.h"

namespace {

constexpr const char* kComponent = "StringUtils";

}  // namespace

bool StringUtils::utilEncodeDataInBase64(const void* data, int32_t length, std::string& text,
                                         tarvo::Logger* logger) {
  if (data == nullptr || length <= 0) {
    tarvo::LogTo(logger, tarvo::kLogLevelWarn, kComponent,
                 "Invalid arguments to utilEncodeDataInBase64.");
    return false;
  }
  using base64_internal::kAlphabet;
  const auto* bytes = static_cast<const unsigned char*>(data);
  const size_t size = static_cast<size_t>(length);
  text.reserve(text.size() + (size + 2) / 3 * 4);
  for (size_t i = 0; i < size; i += 3) {
    const size_t remaining = size - i;
    uint32_t bits = static_cast<uint32_t>(bytes[i]) << 16;
    if (remaining > 1) bits |= static_cast<uint32_t>(bytes[i + 1]) << 8;
    if (remaining > 2) bits |= bytes[i + 2];
    text.push_back(kAlphabet[(bits >> 18) & 0x3F]);
    text.push_back(kAlphabet[(bits >> 12) & 0x3F]);
    text.push_back(remaining > 1 ? kAlphabet[(bits >> 6) & 0x3F] : '=');
    text.push_back(remaining > 2 ? kAlphabet[bits & 0x3F] : '=');
  }
  return true;
}

bool StringUtils::utilDecodeBase64Data(const char* text, int32_t length,
                                       std::vector<unsigned char>* buffer, int32_t& size,
                                       tarvo::Logger* logger) {
  if (text == nullptr || length == 0) {
    tarvo::LogTo(logger, tarvo::kLogLevelWarn, kComponent,
                 "Invalid arguments to utilDecodeBase64Data.");
    return false;
  }
  const std::string_view characters(text);
  std::vector<unsigned char> bytes;
  bool ok = false;
  Base64Decode(characters.begin(), characters.end(), std::back_inserter(bytes), ok);
  if (!ok || bytes.size() > INT32_MAX) {
    tarvo::LogTo(logger, tarvo::kLogLevelWarn, kComponent, "Failed to decode from base 64.");
    return false;
  }
  size = static_cast<int32_t>(bytes.size());
  if (buffer != nullptr) *buffer = std::move(bytes);
  return true;
}
