/*
 * Turns hexadecimal texts into the byte vectors of an RSA public key; the build supplies the texts
 * as two macros, and one left undefined gives an empty part.
 */
#include "installer/config/signed_config_key.h"

#include "foundation/text/text_checks.h"

#ifndef ZOV_CONFIG_FILE_KEY_MODULUS
#define ZOV_CONFIG_FILE_KEY_MODULUS ""
#endif
#ifndef ZOV_CONFIG_FILE_KEY_EXPONENT
#define ZOV_CONFIG_FILE_KEY_EXPONENT ""
#endif

namespace {

std::vector<unsigned char> HexBytes(std::string_view hex) {
  std::vector<unsigned char> bytes;
  // An even length keeps hex[i + 1] in range below.
  if (hex.size() % 2 != 0) return bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = text_checks::HexDigitValue(hex[i]);
    const int low = text_checks::HexDigitValue(hex[i + 1]);
    // One bad digit discards the bytes gathered so far, so a part is never cut short.
    if (high < 0 || low < 0) return {};
    bytes.push_back(static_cast<unsigned char>(high * 16 + low));
  }
  return bytes;
}

}  // namespace

ConfigFileKey ConfigFileKeyFromHex(std::string_view modulus, std::string_view exponent) {
  return {HexBytes(modulus), HexBytes(exponent)};
}

ConfigFileKey BuiltInConfigFileKey() {
  return ConfigFileKeyFromHex(ZOV_CONFIG_FILE_KEY_MODULUS, ZOV_CONFIG_FILE_KEY_EXPONENT);
}
