// What an elevated child and its parent send each other over the pipe bridge: packets of a
// 12-byte header and a body, as the bridge's reader takes them apart, and each packet's text as
// the gateway reads it (start-up data, page messages and proxy data in XML, the 228-byte state
// block and the 12-byte progress block in Base64).

#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "installer/ipc/cb_packet.h"
#include "installer/ipc/message_gateway_packets.h"
#include "installer/workflow/workflow_state_block.h"

namespace {

void ReadPacketText(int32_t packetId, const std::string& text) {
  switch (packetId) {
    case kGatewayStartupData:
      ParseInitDataXml(text);
      break;
    case kGatewayMessageFromView:
    case kGatewayMessageForView:
      ParsePageMessageXml(text);
      break;
    case kGatewayProxyData:
      ParseProxyDataXml(text);
      break;
    case kGatewayStateBlock:
      if (const auto block = StateBlockFromBase64(text)) {
        GetStateBlockText(block->errorCodeText);
        GetStateBlockText(block->errorDetail);
      }
      break;
    case kGatewayProgressBlock:
      ProgressBlockFromBase64(text);
      break;
    default:
      // The raw records, as the decoders meet them after Base64.
      DecodeStateBlock(reinterpret_cast<const uint8_t*>(text.data()), text.size());
      DecodeProgressBlock(reinterpret_cast<const uint8_t*>(text.data()), text.size());
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Cursor input(data, size);
  while (!input.Empty()) {
    const std::string_view headerBytes = input.Take(kCBHeaderSize);
    std::array<unsigned char, kCBHeaderSize> raw{};
    std::memcpy(raw.data(), headerBytes.data(), headerBytes.size());
    const CBHeader header = DecodeCBHeader(raw);
    // The bridge ends the conversation at a short or out-of-range header, or a short body.
    if (headerBytes.size() < kCBHeaderSize || header.length <= 0 ||
        header.length > kCBMaxDataLength) {
      return 0;
    }
    const std::string_view body = input.Take(static_cast<size_t>(header.length));
    if (body.size() < static_cast<size_t>(header.length)) return 0;
    ReadPacketText(header.packetId, std::string(body.data(), strnlen(body.data(), body.size())));
  }
  return 0;
}
