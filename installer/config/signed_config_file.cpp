/*
 * Applies the properties of Q3Config.xml to a ConfigXml, but only once Q3Config.sig vouches for
 * the content. applySignedConfiguration takes the size and checksum from the signature file, loads
 * the configuration into memory, has checkSignature judge those bytes and then parses the same
 * buffer, copying the named properties of one namespace. A failure at any step returns false
 * before the first setValue, so the caller's configuration stays as it was.
 */
#include "installer/config/signed_config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <span>

#include "foundation/files/file_utils.h"
#include "foundation/logging/log_level.h"
#include "foundation/security/signed_file_check.h"
#include "foundation/text/text_checks.h"
#include "foundation/xml/xml_parser.h"
#include "installer/config/config_xml.h"
#include "installer/log/installer_log.h"
#include "platform/files/file_io.h"
#include "platform/files/scoped_fd.h"

namespace {

constexpr char kCategory[] = "ApplicationContext";
constexpr char kConfigFileName[] = "Q3Config.xml";
constexpr char kSignatureFileName[] = "Q3Config.sig";
constexpr char kPropertiesQuery[] = "/Q3Config/config/namespace[@name='nev.bootstrapper']/property";
// The signed digest covers the whole file only below 2^20 bytes (larger files are sampled),
// and we check the bytes we hold rather than the file again.
constexpr size_t kMaxConfigFileSize = (1 << 20) - 1;

// The whole file, read once through one descriptor; false when it is not a regular file of at
// most kMaxConfigFileSize bytes or cannot be read.
bool ReadConfigFile(const std::string& path, std::string& bytes) {
  return platform::ReadWholeFile(path, {kMaxConfigFileSize, true}, bytes) ==
         platform::FileReadStatus::kOk;
}

}  // namespace

// Zero stands both for a written 0 and for unusable text; checkSignature treats either as missing
// input, so no separate error flag is needed. Blanks are trimmed only at the ends: "1 2" fails on
// the inner one.
uint64_t ParseSignedFileSize(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return 0;
  const size_t last = text.find_last_not_of(" \t\r\n");
  std::string_view digits(text.data() + first, last - first + 1);
  unsigned base = 10;
  // More than two characters are required, so a bare "0x" falls to the octal branch, where the "x"
  // is no digit and gives 0.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  } else if (digits.size() > 1 && digits[0] == '0') {
    // A lone "0" stays decimal. "017" becomes "17" and gives 1 * 8 + 7 = 15, while "08" fails
    // because 8 is not below the base.
    base = 8;
    digits.remove_prefix(1);
  }
  uint64_t value = 0;
  for (const char c : digits) {
    // A negative result for a non-digit turns into a huge unsigned number, so the one test against
    // the base rejects it too.
    const auto digit = static_cast<unsigned>(text_checks::HexDigitValue(c));
    // The division tests for overflow before it can happen. With 1844674407370955161 read so far,
    // a next digit 5 still gives UINT64_MAX, but a 6 lowers the limit to 1844674407370955160 and
    // returns 0.
    if (digit >= base || value > (UINT64_MAX - digit) / base) return 0;
    value = value * base + digit;
  }
  return value;
}

SignedConfigFile::SignedConfigFile(ConfigFileKey key) : key_(std::move(key)) {}

bool SignedConfigFile::applySignedConfiguration(ConfigXml& config) {
  std::string folder;
  return FileUtils::GetFolderPath(FOLDER_ORVANE_UTILITY, folder) &&
         applySignedConfiguration(config, folder);
}

uint32_t SignedConfigFile::checkSignature(const std::string& bytes, bool readable,
                                          uint64_t fileSize, const std::string& checksum) const {
  // The order of these tests decides which status is logged: a missing key, size or checksum is
  // reported even when the configuration could not be read either.
  if (key_.modulus.empty() || key_.exponent.empty() || fileSize == 0 || checksum.empty()) {
    return SIGNATURE_INPUT_MISSING;
  }
  if (!readable || bytes.empty()) return SIGNATURE_FILE_ERROR;
  if (bytes.size() != fileSize) return SIGNATURE_SIZE_MISMATCH;
  // Below 2^20 bytes the file sample is the whole file, so the digest of the bytes held here
  // is the digest the signer made.
  SignatureCheckRequest request;
  request.digestKind = DIGEST_BUFFER_MD5;
  // The request points into bytes and key_ rather than holding copies, so both must stay unchanged
  // until VerifyFileSignature returns.
  request.buffer = std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  request.expectedSize = bytes.size();
  request.modulus = &key_.modulus;
  request.modulusLength = static_cast<uint32_t>(key_.modulus.size());
  request.exponent = &key_.exponent;
  request.exponentLength = static_cast<uint32_t>(key_.exponent.size());
  request.signatureBase64 = checksum;
  return VerifyFileSignature(request);
}

bool SignedConfigFile::applySignedConfiguration(ConfigXml& config, const std::string& folder) {
  std::string configPath = folder;
  std::string signaturePath = folder;
  // An absent file is a quiet false with no log line; warnings start once both exist.
  if (!FileUtils::AppendPathComponent(configPath, kConfigFileName) ||
      !FileUtils::AppendPathComponent(signaturePath, kSignatureFileName) ||
      !FileUtils::PathExists(configPath) || !FileUtils::PathExists(signaturePath)) {
    return false;
  }

  XMLParser signature;
  if (!signature.initWithXMLPath(signaturePath)) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                   "Could not initialize Q3Config sig file as XML data");
    return false;
  }
  std::string sizeText;
  std::string checksum;
  signature.stringValueForXQuery("/Signature/FileSize", sizeText);
  signature.stringValueForXQuery("/Signature/CheckSum", checksum);

  std::string bytes;
  const bool readable = ReadConfigFile(configPath, bytes);
  const uint32_t status = checkSignature(bytes, readable, ParseSignedFileSize(sizeText), checksum);
  if (status != SIGNATURE_VERIFIED) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                   "Signature validation failed for Q3Config file! QPE Return status : %lu",
                   static_cast<unsigned long>(status));
    return false;
  }

  // Parsing waits for the signature to pass, so unverified content never reaches the XML parser.
  XMLParser document;
  if (!document.initWithXMLString(bytes)) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                   "Could not initialize Q3Config xml");
    return false;
  }
  int32_t count = 0;
  const ZDNodeList properties = document.getNodeListForXQuery(kPropertiesQuery, &count);
  if (properties == nullptr || count <= 0) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                   "No nev property node found in Q3Config xml");
    return false;
  }
  for (int32_t index = 0; index < count; ++index) {
    const XMLNodeRef property = document.getNodeAtIndexFromNodeList(properties, index);
    const auto attributes = document.getAttributeMapFromNode(property);
    const auto name = attributes.find("name");
    if (name == attributes.end() || name->second.empty()) continue;
    // Declared inside the loop so that one property's text cannot carry over into the next.
    std::string value;
    document.getNodeXMLString(property, value);
    config.setValue(name->second, value);
  }
  return true;
}
