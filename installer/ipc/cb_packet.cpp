/*
 * Builds packets and copies header fields to and from bytes 0, 4 and 8, without checking any
 * value.
 */
#include "installer/ipc/cb_packet.h"

#include <cstring>

CBPacket MakeCBPacket(int32_t packetId, const std::string& text) {
  CBPacket packet;
  packet.packetId = packetId;
  packet.secondWord = kCBSecondWord;
  // Going through c_str() cuts the text at its first NUL: "ab", NUL, "cd" becomes "ab" with length
  // 3.
  packet.text = text.c_str();
  packet.length = static_cast<int32_t>(packet.text.size() + 1);
  return packet;
}

// Its length stays 0, whereas a real packet with empty text has 1.
CBPacket EmptyCBPacket() {
  CBPacket packet;
  packet.packetId = kCBEmptyPacketId;
  packet.secondWord = kCBSecondWord;
  return packet;
}

std::array<unsigned char, kCBHeaderSize> EncodeCBHeader(const CBHeader& header) {
  std::array<unsigned char, kCBHeaderSize> bytes{};
  std::memcpy(bytes.data(), &header.packetId, 4);
  std::memcpy(bytes.data() + 4, &header.secondWord, 4);
  std::memcpy(bytes.data() + 8, &header.length, 4);
  return bytes;
}

CBHeader DecodeCBHeader(const std::array<unsigned char, kCBHeaderSize>& bytes) {
  CBHeader header;
  std::memcpy(&header.packetId, bytes.data(), 4);
  std::memcpy(&header.secondWord, bytes.data() + 4, 4);
  std::memcpy(&header.length, bytes.data() + 8, 4);
  return header;
}
