/*
 * Bridges raw bytes and Base64 text: encoding is handed to platform::AppendBase64, decoding to the
 * Base64Decode template. Both directions check their arguments first. A refusal is reported
 * through the optional logger and leaves the caller's outputs as they were.
 */
#include "foundation/text/string_utils.h"

#include <cstdint>
#include <iterator>
#include <string_view>

#include "foundation/logging/logger.h"
#include "foundation/text/base64.h"
#include "platform/bundle/plist_base64.h"

namespace {

constexpr const char* kComponent = "StringUtils";

}  // namespace

bool StringUtils::utilEncodeDataInBase64(const void* data, int32_t length, std::string& text,
                                         tarvo::Logger* logger) {
  // Zero bytes count as an error here, not as empty Base64 text.
  if (data == nullptr || length <= 0) {
    tarvo::LogTo(logger, tarvo::kLogLevelWarn, kComponent,
                 "Invalid arguments to utilEncodeDataInBase64.");
    return false;
  }
  platform::AppendBase64(
      std::string_view(static_cast<const char*>(data), static_cast<size_t>(length)), text);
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
  // A local vector takes the output, so bytes appended before an error is found never reach
  // `buffer`.
  std::vector<unsigned char> bytes;
  bool ok = false;
  Base64Decode(characters.begin(), characters.end(), std::back_inserter(bytes), ok);
  // The count must fit the signed 32-bit `size`.
  if (!ok || bytes.size() > INT32_MAX) {
    tarvo::LogTo(logger, tarvo::kLogLevelWarn, kComponent, "Failed to decode from base 64.");
    return false;
  }
  size = static_cast<int32_t>(bytes.size());
  if (buffer != nullptr) *buffer = std::move(bytes);
  return true;
}
