/*
 * Checks downloaded data against a list of digests, one for each fixed-size segment, and writes
 * such lists. generateValidationInfo digests a data file and saves the result as XML;
 * initFromValidationFile loads that XML, after which validateSegment can check pieces as they
 * arrive and validateFile a whole file. The base class does the segment work and leaves the digest
 * to a derived class, which ValidatorFactory picks by the algorithm named in the XML. Segments
 * count from 0 in memory and from 1 in the XML.
 */
#include "download/pdm/validator.h"

#include <sys/stat.h>

#include <fstream>
#include <limits>
#include <thread>
#include <vector>

#include "download/pdm/pdm_log.h"
#include "download/pdm/pdm_numbers.h"
#include "foundation/security/signed_file_check.h"
#include "foundation/xml/xml_parser.h"

namespace zelvo::PackageDownloadManager {
namespace {

constexpr char kValidator[] = "Validator";
constexpr uint64_t kUint32Max = std::numeric_limits<uint32_t>::max();

// Anything but a regular file fails, so a folder's size is never taken for a data size.
bool FileSize(const std::string& path, uint64_t& size) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  size = static_cast<uint64_t>(info.st_size);
  return true;
}

}  // namespace

bool ValidatorBase::generateValidationInfo(const std::string& dataPath,
                                           const std::string& validationPath,
                                           uint32_t segmentSize) {
  std::ifstream data(dataPath, std::ios::binary);
  if (!data) {
    PdmWarn(kValidator, "Data file could not be opened at path %s", dataPath.c_str());
    return false;
  }
  segmentSize_ = segmentSize;
  if (segmentSize == 0) return buildValidationXml(validationPath);
  digests_.clear();
  std::vector<uint8_t> chunk(segmentSize);
  for (uint32_t index = 0;; ++index) {
    data.read(reinterpret_cast<char*>(chunk.data()), segmentSize);
    // A short read sets the stream's fail state, so the byte count decides and not the stream. A
    // 150000-byte file with 65536-byte segments gives counts of 65536, 65536 and 18928.
    const auto count = static_cast<uint64_t>(data.gcount());
    // Reached when the size is an exact multiple of the segment size. Stopping here avoids an
    // empty extra segment and leaves lastSegmentSize_ at the full size.
    if (count == 0) break;
    std::string hex;
    if (!getSignatureHexOfData(chunk.data(), count, hex)) return false;
    digests_[index] = hex;
    lastSegmentSize_ = static_cast<uint32_t>(count);
    if (count < segmentSize) break;
  }
  return buildValidationXml(validationPath);
}

// Everything is read into local variables and the members change only at the end, so a refused
// file leaves the validator as it was.
bool ValidatorBase::initFromValidationFile(const std::string& path) {
  XMLParser parser;
  if (!parser.initWithXMLPath(path)) {
    PdmWarn(kValidator, "Signature file could not be initialized");
    return false;
  }
  std::string text;
  uint64_t segmentSize = 0;
  if (!parser.stringValueForXQuery("//validationInfo/segmentSize", text)) {
    PdmWarn(kValidator, "Segment size not specified");
    return false;
  }
  if (!ReadLeadingDecimal(text, kUint32Max, segmentSize) || segmentSize == 0) {
    PdmWarn(kValidator, "Invalid segment size (%s) specified", text.c_str());
    return false;
  }
  text.clear();
  uint64_t lastSize = 0;
  if (!parser.stringValueForXQuery("//validationInfo/lastSegmentSize", text)) {
    PdmWarn(kValidator, "Last segment size not specified");
    return false;
  }
  if (!ReadLeadingDecimal(text, kUint32Max, lastSize) || lastSize == 0) {
    PdmWarn(kValidator, "Invalid Last segment size (%s) specified", text.c_str());
    return false;
  }
  // Equal sizes are fine: they mean that the data fills its last segment completely.
  if (lastSize > segmentSize) {
    PdmWarn(kValidator, "Last segment size is more than segment size");
    return false;
  }
  text.clear();
  uint64_t segmentCount = 0;
  if (!parser.stringValueForXQuery("//validationInfo/segmentCount", text)) {
    PdmWarn(kValidator, "Segment count not specified");
    return false;
  }
  if (!ReadLeadingDecimal(text, kUint32Max, segmentCount) || segmentCount == 0) {
    PdmWarn(kValidator, "Segment count is invalid");
    return false;
  }
  int32_t nodes = 0;
  ZDNodeList list = parser.getNodeListForXQuery("//validationInfo/segments/segment", &nodes);
  // The stated count must match the elements found, which catches a list that was cut short. A
  // negative node count turns into a huge value in the cast and fails as well.
  if (static_cast<uint64_t>(nodes) != segmentCount) {
    PdmWarn(kValidator, "Segment count mismatch in the validation information");
    return false;
  }
  std::map<uint32_t, std::string> digests;
  for (int32_t i = 0; i < nodes; ++i) {
    XMLNodeRef node = parser.getNodeAtIndexFromNodeList(list, i);
    const auto attributes = parser.getAttributeMapFromNode(node);
    const auto found = attributes.find("segmentNumber");
    if (found == attributes.end()) continue;
    uint64_t number = 0;
    // A segment number beyond the count names no segment of this file.
    if (!ReadLeadingDecimal(found->second, segmentCount, number)) {
      PdmWarn(kValidator, "Segment number (%s) is out of range", found->second.c_str());
      return false;
    }
    // Number 0, which is also what text without digits reads as, has no index; subtracting 1 would
    // wrap. Otherwise "3" is stored under key 2, and a repeated number replaces the earlier
    // digest.
    if (number == 0) continue;
    std::string digest;
    parser.getNodeXMLString(node, digest);
    digests[static_cast<uint32_t>(number - 1)] = digest;
  }
  segmentSize_ = static_cast<uint32_t>(segmentSize);
  lastSegmentSize_ = static_cast<uint32_t>(lastSize);
  digests_ = std::move(digests);
  return true;
}

bool ValidatorBase::validateSegment(const uint8_t* data, uint64_t length, uint64_t index) const {
  // A larger index would be cut to 32 bits by the cast and could match the digest of another
  // segment.
  const auto found = index > kUint32Max ? digests_.end() : digests_.find(static_cast<uint32_t>(index));
  if (found == digests_.end()) {
    PdmWarn(kValidator, "Segment ID not found in stored segment signatures");
    return false;
  }
  std::string hex;
  if (!getSignatureHexOfData(data, length, hex)) {
    PdmWarn(kValidator, "Unable to get signature string of data");
    return false;
  }
  // The comparison is exact and the computed digits are lower case, so a digest listed in upper
  // case does not match.
  if (hex != found->second) {
    PdmWarn(kValidator, "Input data signature did not match available signature");
    return false;
  }
  return true;
}

// Every segment but the last is full: 3 segments of 65536 with a last one of 18928 give 2 * 65536
// + 18928 = 150000. The empty case is handled first because size() - 1 would wrap, and the cast
// keeps the product in 64 bits.
uint64_t ValidatorBase::getTotalDataSize() const {
  if (digests_.empty()) return 0;
  return static_cast<uint64_t>(segmentSize_) * (digests_.size() - 1) + lastSegmentSize_;
}

bool ValidatorBase::validateFile(const std::string& path) const {
  uint64_t size = 0;
  if (!FileSize(path, size) || segmentSize_ == 0) return false;
  // The size is checked before any digest is computed: a short file fails at once.
  if (size != getTotalDataSize()) return false;
  std::ifstream data(path, std::ios::binary);
  if (!data) {
    PdmWarn(kValidator, "Data file could not be opened at path %s", path.c_str());
    return false;
  }
  std::vector<uint8_t> chunk(segmentSize_);
  for (uint64_t index = 0;; ++index) {
    data.read(reinterpret_cast<char*>(chunk.data()), segmentSize_);
    const auto count = static_cast<uint64_t>(data.gcount());
    // The only successful way out. After a short last segment the stream is in its fail state, so
    // the next read yields 0 bytes and ends here.
    if (count == 0) return true;
    if (!validateSegment(chunk.data(), count, index)) return false;
  }
}

bool ValidatorBase::getHashValueInHex(const uint8_t* bytes, uint32_t count, char* buffer,
                                      uint32_t capacity) const {
  static constexpr char kDigits[] = "0123456789abcdef";
  // Two digits for each byte plus the closing zero: 16 bytes need 33 characters. The 64-bit
  // arithmetic keeps a large count from wrapping past the check.
  if (static_cast<uint64_t>(capacity) < 2ull * count + 1) return false;
  for (uint32_t i = 0; i < count; ++i) {
    buffer[2 * i] = kDigits[bytes[i] >> 4];
    buffer[2 * i + 1] = kDigits[bytes[i] & 0x0f];
  }
  buffer[2 * count] = '\0';
  return true;
}

// The algorithm written here has to be a name that createValidator knows, or the file cannot be
// loaded again.
bool ValidatorBase::buildValidationXml(const std::string& path) const {
  XMLParser parser;
  XMLNodeRef root = nullptr;
  if (!parser.initWithXMLString("<validationInfo/>") || !parser.getRootNode(root)) return false;
  XMLNodeRef segments = nullptr;
  bool ok = parser.addChildToNode("segmentSize", std::to_string(segmentSize_), root) &&
            parser.addChildToNode("version", "1.0", root) &&
            parser.addChildToNode("algorithm", algorithm_, root) &&
            parser.addChildToNode("segmentCount", std::to_string(digests_.size()), root) &&
            parser.addChildToNode("lastSegmentSize", std::to_string(lastSegmentSize_), root) &&
            parser.addChildToNode("segments", "", root, segments);
  // The map is ordered, so segments are written in ascending order. After a failure the remaining
  // passes add nothing and the file is not saved.
  for (const auto& [index, digest] : digests_) {
    XMLNodeRef segment = nullptr;
    ok = ok && parser.addChildToNode("segment", digest, segments, segment) &&
         parser.addAttributeToNode(segment, "segmentNumber", std::to_string(index + 1ull));
  }
  return ok && parser.saveXMLToFile(path, false);
}

// digestLength goes in as the room in digest and comes out as the bytes used. On failure neither
// is changed.
bool MD5Validator::getSignatureStringOfData(const uint8_t* data, uint64_t length,
                                            uint8_t* digest, uint32_t& digestLength) const {
  if (digestLength < 16) return false;
  std::vector<unsigned char> bytes;
  if (ComputeMD5Digest(data, length, bytes) != 0 || bytes.size() != 16) return false;
  std::copy(bytes.begin(), bytes.end(), digest);
  digestLength = 16;
  return true;
}

bool MD5Validator::getSignatureHexOfData(const uint8_t* data, uint64_t length,
                                         std::string& hex) const {
  uint8_t digest[16];
  uint32_t digestLength = sizeof(digest);
  if (!getSignatureStringOfData(data, length, digest, digestLength)) {
    PdmError("", "Failed in calling getSignatureStringOfData");
    return false;
  }
  char buffer[33];
  if (!getHashValueInHex(digest, digestLength, buffer, sizeof(buffer))) {
    PdmError("", "Failed in calling getHashValueInHex");
    return false;
  }
  hex = buffer;
  return true;
}

// The wait is a replaceable function, so that tests need not sleep through the retries.
ValidatorFactory::ValidatorFactory()
    : pause_([](std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }) {}

// Reads the file twice per attempt: once here to learn the algorithm and once in the validator it
// creates. Any failure, an unknown algorithm included, leads to another attempt. The pause also
// follows the last one, so a file that never loads costs 300 ms before null is returned.
std::unique_ptr<ValidatorBase> ValidatorFactory::createFromValidationFile(
    const std::string& path) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    XMLParser parser;
    std::string algorithm;
    if (parser.initWithXMLPath(path) &&
        parser.stringValueForXQuery("//validationInfo/algorithm", algorithm)) {
      if (std::unique_ptr<ValidatorBase> validator = createValidator(algorithm)) {
        if (validator->initFromValidationFile(path)) return validator;
        PdmWarn("ValidatorFactory", "Validator could not be initialized");
      }
    }
    pause_(std::chrono::milliseconds(100));
  }
  return nullptr;
}

// Returns null for any name but "TYPE1"; a new validator class needs a branch here before its
// files can be loaded.
std::unique_ptr<ValidatorBase> ValidatorFactory::createValidator(const std::string& type) {
  if (type == "TYPE1") return std::make_unique<MD5Validator>();
  PdmWarn("ValidatorFactory", "Validator type (%s) is not defined", type.c_str());
  return nullptr;
}

}  // namespace zelvo::PackageDownloadManager
