#ifndef INSTALLER_WORKFLOW_WORKFLOW_STATE_BLOCK_H_
#define INSTALLER_WORKFLOW_WORKFLOW_STATE_BLOCK_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The two records the UI process and the elevated child mirror to each other. On the wire they
// are their little-endian bytes, field by field, encoded as Base64.

inline constexpr size_t kStateBlockSize = 228;
inline constexpr size_t kProgressBlockSize = 12;
inline constexpr size_t kStateBlockTextSize = 100;

using StateBlockText = std::array<char, kStateBlockTextSize>;

// The workflow state block. A value is all zero until set.
struct StateBlock {
  int32_t state = 0;       // WorkflowState
  int32_t uiAction = 0;    // UIAction
  int32_t quitStatus = 0;  // QuitStatus and the install-control word
  int32_t errorCode = 0;   // WorkflowErrorCode
  uint8_t retryable = 0;
  StateBlockText errorCodeText{};  // NUL-terminated inside the field
  StateBlockText errorDetail{};
  uint8_t quitByUser = 0;
  uint8_t quitConfirmationShown = 0;
  uint8_t desktopAppInstalled = 0;
  float installProgress = 0;
  int32_t uiScreen = 0;  // UIScreen
};

struct ProgressBlock {
  int32_t minutesLeftMin = 0;
  int32_t minutesLeftMax = 0;
  int32_t progress = 0;

  bool operator==(const ProgressBlock&) const = default;
};

std::array<uint8_t, kStateBlockSize> EncodeStateBlock(const StateBlock& block);
// Only exactly kStateBlockSize bytes decode.
std::optional<StateBlock> DecodeStateBlock(const uint8_t* data, size_t size);
std::array<uint8_t, kProgressBlockSize> EncodeProgressBlock(const ProgressBlock& block);
// Only exactly kProgressBlockSize bytes decode.
std::optional<ProgressBlock> DecodeProgressBlock(const uint8_t* data, size_t size);

// Base64 forms as the peer sends them; the decoders refuse text that is not Base64 or does not
// decode to exactly the record's size.
std::string StateBlockToBase64(const StateBlock& block);
std::optional<StateBlock> StateBlockFromBase64(const std::string& text);
std::string ProgressBlockToBase64(const ProgressBlock& block);
std::optional<ProgressBlock> ProgressBlockFromBase64(const std::string& text);

// Equal in everything the peer must learn of: the detail text, the desktop-application flag and
// the install progress are left out; the code text is compared in all its bytes.
bool IsStateBlockEqual(const StateBlock& a, const StateBlock& b);

// Clears the field and copies at most 99 bytes of `text` into it, so it always ends with a NUL.
void SetStateBlockText(StateBlockText& field, const std::string& text);
// The field's text up to its first NUL, never more than the field holds.
std::string GetStateBlockText(const StateBlockText& field);

#endif  // INSTALLER_WORKFLOW_WORKFLOW_STATE_BLOCK_H_
