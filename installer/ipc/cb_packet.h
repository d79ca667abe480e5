#ifndef INSTALLER_IPC_CB_PACKET_H_
#define INSTALLER_IPC_CB_PACKET_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// One message of a pipe bridge. On the FIFO it is a 12-byte header in host byte order (packet
// id, second word, length L) followed by L bytes: the text and its terminating NUL.
struct CBPacket {
  int32_t packetId = 0;
  int32_t secondWord = 0;
  // Text length plus one: the NUL is counted.
  int32_t length = 0;
  std::string text;
};

// The terminate packet the bridge queues itself when a conversation fails.
inline constexpr int32_t CB_PktID_Terminate = 4;
// What every sender puts in the second word.
inline constexpr int32_t kCBSecondWord = 0xffff;
// Id of the empty packet handed out while the queue is empty and the bridge is open.
inline constexpr int32_t kCBEmptyPacketId = 0xffff;
// Largest L: a text has at most 409599 bytes.
inline constexpr int32_t kCBMaxDataLength = 409600;
inline constexpr size_t kCBHeaderSize = 12;

// A packet with the usual second word; the text is taken up to its first NUL.
CBPacket MakeCBPacket(int32_t packetId, const std::string& text);
CBPacket EmptyCBPacket();

struct CBHeader {
  int32_t packetId = 0;
  int32_t secondWord = 0;
  int32_t length = 0;
};

std::array<unsigned char, kCBHeaderSize> EncodeCBHeader(const CBHeader& header);
CBHeader DecodeCBHeader(const std::array<unsigned char, kCBHeaderSize>& bytes);

#endif  // INSTALLER_IPC_CB_PACKET_H_
