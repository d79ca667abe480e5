#ifndef INSTALLER_CONFIG_SIGNED_CONFIG_FILE_H_
#define INSTALLER_CONFIG_SIGNED_CONFIG_FILE_H_

#include <cstdint>
#include <string>

#include "installer/config/signed_config_key.h"

class ConfigXml;

// The installed suite's signed configuration file, Q3Config.xml, with its signature file
// Q3Config.sig. Q3Config.xml is read once: the bytes whose signature is checked are the bytes
// whose installer properties are copied into the configuration. Logs through the installer log
// entry as "ApplicationContext".
// Thread safety: no state but the key; any thread.
class SignedConfigFile {
 public:
  explicit SignedConfigFile(ConfigFileKey key);

  // The files in the suite's utility folder.
  bool applySignedConfiguration(ConfigXml& config);
  // The files in `folder`. True when properties were copied.
  bool applySignedConfiguration(ConfigXml& config, const std::string& folder);

 private:
  // The status of the signature check of `bytes` (the content of Q3Config.xml).
  uint32_t checkSignature(const std::string& bytes, bool readable, uint64_t fileSize,
                          const std::string& checksum) const;

  ConfigFileKey key_;
};

// The signature file's FileSize: decimal, hexadecimal after "0x" or "0X", or octal after a
// leading "0", with blanks around it allowed; 0 for anything else, an overflow included.
uint64_t ParseSignedFileSize(const std::string& text);

#endif  // INSTALLER_CONFIG_SIGNED_CONFIG_FILE_H_
