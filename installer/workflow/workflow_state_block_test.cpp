/*
 * Pins down the byte layout, the size checks and the text bounds of the mirrored records, then
 * checks how the workflow manager uses them towards its peer. The first group works on the
 * encoding functions alone. The second goes through the workflow's sync methods and counts the
 * packets that reach the gateway, where a block is sent only if it differs from the last one sent
 * or adopted.
 */
#include "installer/workflow/workflow_state_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/text/string_utils.h"
#include "installer/workflow/workflow_test_fixture.h"

namespace {

// Sets every field to a non-zero value, so a field that is missed or written at the wrong offset
// shows up. The error code 0x01020304 has four different bytes and so exposes a wrong byte order
// as well.
StateBlock SampleBlock() {
  StateBlock block;
  block.state = 0x1706;
  block.uiAction = 7;
  block.quitStatus = -2;
  block.errorCode = 0x01020304;
  block.retryable = 1;
  SetStateBlockText(block.errorCodeText, "P206");
  SetStateBlockText(block.errorDetail, "OtherProcessInactive");
  block.quitByUser = 1;
  block.quitConfirmationShown = 1;
  block.desktopAppInstalled = 1;
  block.installProgress = 52.0f;
  block.uiScreen = 13;
  return block;
}

// Encodes a byte string of any length, which lets the tests build records of the wrong size; the
// real encoders cannot produce those.
std::string Base64Of(const std::vector<uint8_t>& bytes) {
  std::string text;
  StringUtils::utilEncodeDataInBase64(bytes.data(), static_cast<int32_t>(bytes.size()), text);
  return text;
}

TEST(StateBlockTest, EveryFieldSitsAtItsOffsetInLittleEndianOrder) {
  const auto bytes = EncodeStateBlock(SampleBlock());
  ASSERT_EQ(228u, bytes.size());
  const std::vector<uint8_t> state(bytes.begin(), bytes.begin() + 16);
  // Four little-endian words: 0x1706 as 06 17 00 00, then 7, then -2 as fe ff ff ff, then
  // 0x01020304 reversed.
  EXPECT_EQ((std::vector<uint8_t>{0x06, 0x17, 0, 0, 7, 0, 0, 0, 0xfe, 0xff, 0xff, 0xff, 0x04, 0x03,
                                  0x02, 0x01}),
            state);
  EXPECT_EQ(1, bytes[16]);
  // Five bytes are compared so that the NUL behind the four characters is checked too.
  EXPECT_EQ(0, std::memcmp(&bytes[17], "P206\0", 5));
  EXPECT_EQ(0, std::memcmp(&bytes[117], "OtherProcessInactive\0", 21));
  EXPECT_EQ(1, bytes[217]);
  EXPECT_EQ(1, bytes[218]);
  EXPECT_EQ(1, bytes[219]);
  // 52.0f is 0x42500000.
  EXPECT_EQ((std::vector<uint8_t>{0x00, 0x00, 0x50, 0x42}),
            std::vector<uint8_t>(bytes.begin() + 220, bytes.begin() + 224));
  EXPECT_EQ((std::vector<uint8_t>{13, 0, 0, 0}),
            std::vector<uint8_t>(bytes.begin() + 224, bytes.end()));

  const auto decoded = DecodeStateBlock(bytes.data(), bytes.size());
  ASSERT_TRUE(decoded);
  // Encoding again compares all 228 bytes; IsStateBlockEqual would pass over the fields it leaves
  // out.
  EXPECT_EQ(bytes, EncodeStateBlock(*decoded));

  const auto progress = EncodeProgressBlock(ProgressBlock{3, 7, 0x0102});
  EXPECT_EQ((std::array<uint8_t, 12>{3, 0, 0, 0, 7, 0, 0, 0, 2, 1, 0, 0}), progress);
}

TEST(StateBlockTest, OnlyBlocksOfExactlyTheirSizeAreAdopted) {
  const auto bytes = EncodeStateBlock(SampleBlock());
  std::vector<uint8_t> data(bytes.begin(), bytes.end());
  EXPECT_TRUE(StateBlockFromBase64(Base64Of(data)));
  // One byte short, 227, is refused, and so is one byte too many, 229, further down.
  EXPECT_FALSE(StateBlockFromBase64(Base64Of(std::vector<uint8_t>(data.begin(), data.end() - 1))));
  data.push_back(0);
  EXPECT_FALSE(StateBlockFromBase64(Base64Of(data)));
  EXPECT_FALSE(StateBlockFromBase64("not base64!"));
  EXPECT_FALSE(StateBlockFromBase64(""));
  EXPECT_TRUE(ProgressBlockFromBase64(Base64Of(std::vector<uint8_t>(12, 1))));
  EXPECT_FALSE(ProgressBlockFromBase64(Base64Of(std::vector<uint8_t>(11, 1))));
  // A length that is right for a state block is still wrong for a progress block.
  EXPECT_FALSE(ProgressBlockFromBase64(Base64Of(std::vector<uint8_t>(228, 1))));
}

TEST(StateBlockTest, TextsAreBoundedBothWays) {
  StateBlockText field;
  SetStateBlockText(field, std::string(150, 'x'));
  EXPECT_EQ(std::string(99, 'x'), GetStateBlockText(field));
  // A peer's field without a NUL is read to the field's end, never beyond it.
  field.fill('y');
  EXPECT_EQ(std::string(100, 'y'), GetStateBlockText(field));
}

TEST(StateBlockTest, ComparisonLeavesOutWhatAloneSendsNothing) {
  const StateBlock base = SampleBlock();
  StateBlock other = base;
  SetStateBlockText(other.errorDetail, "changed");
  other.desktopAppInstalled = 0;
  other.installProgress = 99.0f;
  EXPECT_TRUE(IsStateBlockEqual(base, other));

  other = base;
  // The text still reads "P206", but the code field is compared in all its bytes, so the blocks
  // count as different.
  other.errorCodeText[60] = 'z';  // behind the NUL
  EXPECT_FALSE(IsStateBlockEqual(base, other));
  // Each entry changes one compared field to a value the sample does not have, and the loop starts
  // again from the sample, so a field dropped from the comparison fails by itself.
  for (auto change : std::vector<void (*)(StateBlock&)>{
           [](StateBlock& b) { b.state = 1; }, [](StateBlock& b) { b.uiAction = 1; },
           [](StateBlock& b) { b.quitStatus = 1; }, [](StateBlock& b) { b.errorCode = 1; },
           [](StateBlock& b) { b.retryable = 0; }, [](StateBlock& b) { b.quitByUser = 0; },
           [](StateBlock& b) { b.quitConfirmationShown = 0; },
           [](StateBlock& b) { b.uiScreen = 1; }}) {
    other = base;
    change(other);
    EXPECT_FALSE(IsStateBlockEqual(base, other));
  }
}

class StateMirroringTest : public WorkflowTest {};

TEST_F(StateMirroringTest, OnlyComparedChangesAreSent) {
  workflow().setCurrentState(SHOW_WELCOME_SCREEN);
  workflow().syncStateToPeer();
  ASSERT_EQ(1u, StatePackets());
  workflow().syncStateToPeer();
  // Neither the detail nor the install progress is compared, so the count stays at one packet.
  workflow().setErrorDetail("detail only");
  workflow().setInstallProgress(40);
  workflow().syncStateToPeer();
  EXPECT_EQ(1u, StatePackets());

  // The screen is compared, so this change sends the whole block, and the detail set earlier goes
  // along with it.
  workflow().setCurrentScreen(WELCOME_SCREEN);
  workflow().syncStateToPeer();
  ASSERT_EQ(2u, StatePackets());
  const auto sent = StateBlockFromBase64(neighbours_.gateway->packets().back().second);
  ASSERT_TRUE(sent);
  EXPECT_EQ("detail only", GetStateBlockText(sent->errorDetail));
  EXPECT_EQ(WELCOME_SCREEN, sent->uiScreen);

  workflow().setProgressBlock(ProgressBlock{1, 2, 3});
  workflow().syncProgressToPeer();
  workflow().syncProgressToPeer();
  // Two state packets and one progress packet: the second progress sync had nothing new to send.
  EXPECT_EQ(3u, neighbours_.gateway->packets().size());
}

// Adopting a peer's block also makes it the last known one, so the next sync finds no difference.
// Without that, the two processes would send the same block back and forth.
TEST_F(StateMirroringTest, AdoptedBlocksAreNotEchoedAndBadOnesChangeNothing) {
  StateBlock peer = SampleBlock();
  peer.state = SHOWING_GDPR_SCREEN;
  ASSERT_TRUE(workflow().syncStateFromPeer(StateBlockToBase64(peer)));
  EXPECT_EQ(SHOWING_GDPR_SCREEN, workflow().getCurrentState());
  EXPECT_EQ("OtherProcessInactive", workflow().getErrorDetail());
  workflow().syncStateToPeer();
  EXPECT_EQ(0u, StatePackets());

  // 227 bytes fit neither the state block's 228 nor the progress block's 12, so both calls must
  // refuse it and leave the state as it was.
  const std::string shortBlock = Base64Of(std::vector<uint8_t>(227, 0x41));
  EXPECT_FALSE(workflow().syncStateFromPeer(shortBlock));
  EXPECT_FALSE(workflow().syncProgressFromPeer(shortBlock));
  EXPECT_EQ(SHOWING_GDPR_SCREEN, workflow().getCurrentState());

  ASSERT_TRUE(workflow().syncProgressFromPeer(ProgressBlockToBase64(ProgressBlock{4, 5, 6})));
  EXPECT_EQ((ProgressBlock{4, 5, 6}), workflow().getProgressBlock());
  workflow().syncProgressToPeer();
  EXPECT_TRUE(neighbours_.gateway->packets().empty());
}

// Of 5, 5, 3 and 52 the view sees 5 and 52; a repeated or smaller value is not passed on, so the
// shown progress never runs backwards.
TEST_F(StateMirroringTest, InstallProgressReachesTheViewOnlyWhenItGrows) {
  workflow().setInstallProgress(5);
  workflow().setInstallProgress(5);
  workflow().setInstallProgress(3);
  workflow().setInstallProgress(52);
  EXPECT_EQ((std::vector<std::string>{"View::updateZOVProgress(5)", "View::updateZOVProgress(52)"}),
            journal().entriesStartingWith("View::updateZOVProgress"));
  EXPECT_EQ(52.0f, workflow().getInstallProgress());
}

}  // namespace
