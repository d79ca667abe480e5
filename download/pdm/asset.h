#ifndef DOWNLOAD_PDM_ASSET_H_
#define DOWNLOAD_PDM_ASSET_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "download/pdm/action.h"

namespace zelvo::PackageDownloadManager {

// The maker's package hosts: a plain absolute asset path on one of them is fetched over TLS.
struct PackageHosts {
  std::string packageHost = "packages.zelvo.invalid";
  std::string securePackageHost = "securepackages.zelvo.invalid";
  std::string stagingPackageHost = "stagingfiles.zelvo.invalid";
};

// Moves a plain asset URL on a package host to TLS: the "http://" scheme becomes "https://" and,
// for the package host, the host becomes the secure one. Other URLs are returned unchanged.
std::string applySecureHostRule(const std::string& url, const PackageHosts& hosts);

// The one downloadable file a manifest describes, with its validation data and its actions.
// Used by the manager thread of one manager only.
class AssetBase {
 public:
  virtual ~AssetBase() = default;
  AssetBase(const AssetBase&) = delete;
  AssetBase& operator=(const AssetBase&) = delete;

  virtual int32_t getSequenceNumber() const { return sequenceNumber_; }
  virtual std::string getAssetUrl() const { return assetUrl_; }
  virtual std::string getValidationDataUrl() const { return validationDataUrl_; }
  virtual bool initFromXml(const std::string& text);
  virtual std::string getLocalFilePath() const { return localFilePath_; }
  virtual void setLocalPaths(const std::string& localFilePath,
                             const std::string& destinationFolder);
  // 0 all actions ran, 1 an action asked to stop here (it runs again next time), 2 one failed.
  virtual int32_t runActions(int32_t& actionKind, uint64_t& extendedResult);

  uint64_t getAssetSize() const { return assetSize_; }
  void setBaseUrl(const std::string& baseUrl) { baseUrl_ = baseUrl; }
  void setPackageHosts(const PackageHosts& hosts) { hosts_ = hosts; }
  const std::string& destinationFolder() const { return destinationFolder_; }
  size_t actionCount() const { return actions_.size(); }

 protected:
  AssetBase() = default;

 private:
  using ActionMap = std::map<int32_t, std::unique_ptr<ActionBase>>;

  int32_t sequenceNumber_ = 0;
  ActionMap actions_;
  std::optional<ActionMap::iterator> cursor_;
  std::string baseUrl_;
  std::string assetUrl_;
  std::string validationDataUrl_;
  uint64_t assetSize_ = 0;
  ActionFactory actionFactory_;
  std::string localFilePath_;
  std::string destinationFolder_;
  PackageHosts hosts_;
};

class BinaryAsset : public AssetBase {};

class CompressedAssetBase : public AssetBase {
 public:
  // 0 unpacked, 2 failed.
  virtual int32_t extract() = 0;
};

class ZIPAsset : public CompressedAssetBase {
 public:
  // Unpacks one archive into a folder; true on success.
  using Extractor = std::function<bool(const std::string& archive, const std::string& folder)>;

  ZIPAsset();
  int32_t extract() override;
  void setExtractor(Extractor extractor) { extractor_ = std::move(extractor); }

 private:
  Extractor extractor_;
};

// A disk image: attached read-only at a fresh folder, its content copied to the destination,
// detached when the asset goes.
class DMGAsset : public CompressedAssetBase {
 public:
  ~DMGAsset() override;
  int32_t extract() override;
  const std::string& mountPoint() const { return mountPoint_; }
  bool mounted() const { return mounted_; }

 private:
  bool mounted_ = false;
  std::string mountPoint_;
};

class AssetFactory {
 public:
  virtual ~AssetFactory() = default;
  virtual std::unique_ptr<AssetBase> createAsset(const std::string& text,
                                                 const std::string& baseUrl);
  void setPackageHosts(const PackageHosts& hosts) { hosts_ = hosts; }

 private:
  PackageHosts hosts_;
};

// The last component of the asset's local path without its extension, for log lines.
std::string assetDisplayName(const AssetBase& asset);

}  // namespace zelvo::PackageDownloadManager

#endif  // DOWNLOAD_PDM_ASSET_H_
