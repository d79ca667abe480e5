#ifndef DOWNLOAD_PDM_VALIDATOR_H_
#define DOWNLOAD_PDM_VALIDATOR_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace zelvo::PackageDownloadManager {

inline constexpr int32_t kValidatorKindMD5 = 1;

// Validation data: one digest per fixed-size segment of a file. Reads and writes the
// "validationInfo" document and checks segments and whole files against it.
// Thread safety: loaded on one thread; validateSegment is then called from engine threads and
// only reads.
class ValidatorBase {
 public:
  virtual ~ValidatorBase() = default;
  ValidatorBase(const ValidatorBase&) = delete;
  ValidatorBase& operator=(const ValidatorBase&) = delete;

  virtual bool generateValidationInfo(const std::string& dataPath,
                                      const std::string& validationPath, uint32_t segmentSize);
  virtual bool initFromValidationFile(const std::string& path);
  virtual bool validateSegment(const uint8_t* data, uint64_t length, uint64_t index) const;
  virtual bool getSignatureHexOfData(const uint8_t* data, uint64_t length,
                                     std::string& hex) const = 0;
  // 0 while no digest is held.
  virtual uint64_t getTotalDataSize() const;
  virtual uint32_t getSegmentSize() const { return segmentSize_; }
  virtual bool validateFile(const std::string& path) const;
  virtual bool getSignatureStringOfData(const uint8_t* data, uint64_t length, uint8_t* digest,
                                        uint32_t& digestLength) const = 0;
  virtual bool getHashValueInHex(const uint8_t* bytes, uint32_t count, char* buffer,
                                 uint32_t capacity) const;
  virtual bool buildValidationXml(const std::string& path) const;

  int32_t kind() const { return kind_; }
  const std::string& algorithm() const { return algorithm_; }
  uint32_t lastSegmentSize() const { return lastSegmentSize_; }
  size_t digestCount() const { return digests_.size(); }

 protected:
  ValidatorBase(int32_t kind, std::string algorithm)
      : kind_(kind), algorithm_(std::move(algorithm)) {}

 private:
  uint32_t segmentSize_ = 0;
  uint32_t lastSegmentSize_ = 0;
  int32_t kind_;
  std::map<uint32_t, std::string> digests_;
  std::string algorithm_;
};

class MD5Validator : public ValidatorBase {
 public:
  MD5Validator() : ValidatorBase(kValidatorKindMD5, "TYPE1") {}
  bool getSignatureHexOfData(const uint8_t* data, uint64_t length,
                             std::string& hex) const override;
  bool getSignatureStringOfData(const uint8_t* data, uint64_t length, uint8_t* digest,
                                uint32_t& digestLength) const override;
};

// Builds the validator that a validation file names.
class ValidatorFactory {
 public:
  using Pause = std::function<void(std::chrono::milliseconds)>;

  ValidatorFactory();
  virtual ~ValidatorFactory() = default;

  // Three attempts, 100 ms apart, to cover a file still being written.
  virtual std::unique_ptr<ValidatorBase> createFromValidationFile(const std::string& path);
  virtual std::unique_ptr<ValidatorBase> createValidator(const std::string& type);

  void setPause(Pause pause) { pause_ = std::move(pause); }

 private:
  Pause pause_;
};

}  // namespace zelvo::PackageDownloadManager

#endif  // DOWNLOAD_PDM_VALIDATOR_H_
