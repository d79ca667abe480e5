#ifndef INSTALLER_CONFIG_SIGNED_CONFIG_KEY_H_
#define INSTALLER_CONFIG_SIGNED_CONFIG_KEY_H_

#include <string_view>
#include <vector>

// The RSA public key that checks the installed suite's signed configuration file, as unsigned
// big-endian numbers. It belongs with the private key that signs the file, so it is a setting
// of the build (CMake: ZOV_CONFIG_FILE_KEY_MODULUS, a 384-byte modulus, and
// ZOV_CONFIG_FILE_KEY_EXPONENT, in hexadecimal), not a literal of the code.
struct ConfigFileKey {
  std::vector<unsigned char> modulus;
  std::vector<unsigned char> exponent;
};

// The key of the build; a part left unset (or not hexadecimal) is empty, which no signature
// passes.
ConfigFileKey BuiltInConfigFileKey();

// The key from two hexadecimal texts; a part that is not an even count of hexadecimal digits
// is empty.
ConfigFileKey ConfigFileKeyFromHex(std::string_view modulus, std::string_view exponent);

#endif  // INSTALLER_CONFIG_SIGNED_CONFIG_KEY_H_
