/*
 * Converts the state and progress records to fixed-size byte arrays and on to Base64 text, and
 * back. Encoding and decoding share one table of offsets for the state block, so a layout change
 * made there reaches both directions. Decoding stops with nullopt at the first step that fails, so
 * a caller gets a complete record or none. The remaining helpers compare records and keep their
 * text fields bounded.
 */
#include "installer/workflow/workflow_state_block.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "foundation/text/string_utils.h"

namespace {

// Offsets of the state block's fields.
constexpr size_t kStateOffset = 0;
constexpr size_t kUiActionOffset = 4;
constexpr size_t kQuitStatusOffset = 8;
constexpr size_t kErrorCodeOffset = 12;
constexpr size_t kRetryableOffset = 16;
// The fields are packed without padding: the one-byte flag at 16 puts this text at 17, the next at
// 17 + 100 = 117 and the next flag at 217. Because of this the struct cannot simply be copied over
// the bytes.
constexpr size_t kErrorCodeTextOffset = 17;
constexpr size_t kErrorDetailOffset = 117;
constexpr size_t kQuitByUserOffset = 217;
constexpr size_t kQuitConfirmationShownOffset = 218;
constexpr size_t kDesktopAppInstalledOffset = 219;
constexpr size_t kInstallProgressOffset = 220;
constexpr size_t kUiScreenOffset = 224;
static_assert(kUiScreenOffset + 4 == kStateBlockSize);

// Shifting gives the low byte first whatever the host's byte order: 0x1706 becomes 06 17 00 00.
void PutU32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetU32(const uint8_t* in) {
  uint32_t value = 0;
  // The cast to unsigned comes before the shift, because a byte promoted to int could otherwise be
  // shifted into the sign bit.
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(in[i]) << (8 * i);
  return value;
}

// Negative values keep their two's complement bits through the unsigned conversion, so -2 is
// written as fe ff ff ff and reads back as -2.
void PutI32(uint8_t* out, int32_t value) { PutU32(out, static_cast<uint32_t>(value)); }
int32_t GetI32(const uint8_t* in) { return static_cast<int32_t>(GetU32(in)); }

// Returns nullopt for empty text, a failed decode, or a reported size that differs from the bytes
// delivered. Checking the record's length is left to the caller.
std::optional<std::vector<unsigned char>> DecodeBase64(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::vector<unsigned char> bytes;
  int32_t size = 0;
  if (!StringUtils::utilDecodeBase64Data(text.c_str(), static_cast<int32_t>(text.size()), &bytes,
                                         size) ||
      size < 0 || static_cast<size_t>(size) != bytes.size()) {
    return std::nullopt;
  }
  return bytes;
}

template <size_t N>
std::string ToBase64(const std::array<uint8_t, N>& bytes) {
  std::string text;
  StringUtils::utilEncodeDataInBase64(bytes.data(), static_cast<int32_t>(N), text);
  return text;
}

}  // namespace

std::array<uint8_t, kStateBlockSize> EncodeStateBlock(const StateBlock& block) {
  std::array<uint8_t, kStateBlockSize> out{};
  PutI32(&out[kStateOffset], block.state);
  PutI32(&out[kUiActionOffset], block.uiAction);
  PutI32(&out[kQuitStatusOffset], block.quitStatus);
  PutI32(&out[kErrorCodeOffset], block.errorCode);
  out[kRetryableOffset] = block.retryable;
  // Copies all 100 bytes, including those behind the NUL, since IsStateBlockEqual compares them
  // too.
  std::memcpy(&out[kErrorCodeTextOffset], block.errorCodeText.data(), kStateBlockTextSize);
  std::memcpy(&out[kErrorDetailOffset], block.errorDetail.data(), kStateBlockTextSize);
  out[kQuitByUserOffset] = block.quitByUser;
  out[kQuitConfirmationShownOffset] = block.quitConfirmationShown;
  out[kDesktopAppInstalledOffset] = block.desktopAppInstalled;
  // The float travels as its bit pattern, so it comes back exactly, fraction included.
  PutU32(&out[kInstallProgressOffset], std::bit_cast<uint32_t>(block.installProgress));
  PutI32(&out[kUiScreenOffset], block.uiScreen);
  return out;
}

std::optional<StateBlock> DecodeStateBlock(const uint8_t* data, size_t size) {
  if (data == nullptr || size != kStateBlockSize) return std::nullopt;
  StateBlock block;
  block.state = GetI32(&data[kStateOffset]);
  block.uiAction = GetI32(&data[kUiActionOffset]);
  block.quitStatus = GetI32(&data[kQuitStatusOffset]);
  block.errorCode = GetI32(&data[kErrorCodeOffset]);
  block.retryable = data[kRetryableOffset];
  // A received field may have no NUL in its 100 bytes; read it with GetStateBlockText, which stops
  // at the field's end.
  std::memcpy(block.errorCodeText.data(), &data[kErrorCodeTextOffset], kStateBlockTextSize);
  std::memcpy(block.errorDetail.data(), &data[kErrorDetailOffset], kStateBlockTextSize);
  block.quitByUser = data[kQuitByUserOffset];
  block.quitConfirmationShown = data[kQuitConfirmationShownOffset];
  block.desktopAppInstalled = data[kDesktopAppInstalledOffset];
  block.installProgress = std::bit_cast<float>(GetU32(&data[kInstallProgressOffset]));
  block.uiScreen = GetI32(&data[kUiScreenOffset]);
  return block;
}

std::array<uint8_t, kProgressBlockSize> EncodeProgressBlock(const ProgressBlock& block) {
  std::array<uint8_t, kProgressBlockSize> out{};
  PutI32(&out[0], block.minutesLeftMin);
  PutI32(&out[4], block.minutesLeftMax);
  PutI32(&out[8], block.progress);
  return out;
}

std::optional<ProgressBlock> DecodeProgressBlock(const uint8_t* data, size_t size) {
  if (data == nullptr || size != kProgressBlockSize) return std::nullopt;
  return ProgressBlock{GetI32(&data[0]), GetI32(&data[4]), GetI32(&data[8])};
}

std::string StateBlockToBase64(const StateBlock& block) {
  return ToBase64(EncodeStateBlock(block));
}

std::optional<StateBlock> StateBlockFromBase64(const std::string& text) {
  const auto bytes = DecodeBase64(text);
  if (!bytes) return std::nullopt;
  return DecodeStateBlock(bytes->data(), bytes->size());
}

std::string ProgressBlockToBase64(const ProgressBlock& block) {
  return ToBase64(EncodeProgressBlock(block));
}

std::optional<ProgressBlock> ProgressBlockFromBase64(const std::string& text) {
  const auto bytes = DecodeBase64(text);
  if (!bytes) return std::nullopt;
  return DecodeProgressBlock(bytes->data(), bytes->size());
}

// A field left out here does not cause a packet by itself, but its latest value still travels with
// the next block that is sent.
bool IsStateBlockEqual(const StateBlock& a, const StateBlock& b) {
  return a.state == b.state && a.uiAction == b.uiAction && a.quitStatus == b.quitStatus &&
         a.errorCode == b.errorCode && a.retryable == b.retryable &&
         a.errorCodeText == b.errorCodeText && a.quitByUser == b.quitByUser &&
         a.quitConfirmationShown == b.quitConfirmationShown && a.uiScreen == b.uiScreen;
}

void SetStateBlockText(StateBlockText& field, const std::string& text) {
  // Clearing first matters beyond the terminator: bytes left from a longer old text would make two
  // equal texts compare as different.
  field.fill('\0');
  // A text of 150 bytes is cut to 99; the last byte keeps the zero from the fill.
  const size_t length = std::min(text.size(), kStateBlockTextSize - 1);
  std::memcpy(field.data(), text.data(), length);
}

std::string GetStateBlockText(const StateBlockText& field) {
  return std::string(field.data(), strnlen(field.data(), field.size()));
}
