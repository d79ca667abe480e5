// The embedded payload of the disk image the installer runs from: the "ProductDetails" text of
// the image's property list, Base64 of a JSON text laid over the configuration. An input whose
// first byte is odd is that JSON text itself, so its reading is reached directly too.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/text/string_utils.h"
#include "fuzz/fuzz_support.h"
#include "installer/config/config_xml.h"
#include "installer/config/embedded_payload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Cursor input(data, size);
  std::string json;
  if (input.Byte() % 2 == 1) {
    json = input.Rest();
  } else {
    std::string payload;
    if (ReadImagePayload(fuzz::WriteInput("image.dmg", input.Rest()), payload) !=
        ImagePayloadResult::kFound) {
      return 0;
    }
    std::vector<unsigned char> bytes;
    int32_t decoded = 0;
    if (payload.empty() ||
        !StringUtils::utilDecodeBase64Data(payload.c_str(), static_cast<int32_t>(payload.size()),
                                           &bytes, decoded)) {
      return 0;
    }
    json.assign(bytes.begin(), bytes.end());
  }
  ConfigXml config;
  if (!config.applyEmbeddedJson(json, false)) return 0;
  config.getProductSize();
  config.getContextParamsString();
  config.getManifestUrl();
  return 0;
}
