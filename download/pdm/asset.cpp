/*
 * Turns a manifest's asset XML into an object that knows its URLs, size and ordered actions, and
 * unpacks the downloaded file. The factory chooses the class by type, sets the base URL and hosts,
 * and only then parses, because the URLs are put together during parsing. After the local paths
 * are set, runActions() walks the actions; each extraction action calls back into the asset's
 * extract(), which unzips an archive or mounts an image and copies its content. The position in
 * the action list is kept between runs.
 */
#include "download/pdm/asset.h"

#include <limits>

#include "download/pdm/pdm_log.h"
#include "download/pdm/pdm_numbers.h"
#include "foundation/files/file_utils.h"
#include "foundation/archive/unzip_handler.h"
#include "foundation/text/string_utils.h"
#include "foundation/xml/xml_parser.h"

namespace zelvo::PackageDownloadManager {
namespace {

constexpr char kAsset[] = "Asset";
constexpr char kPlainScheme[] = "http://";
constexpr char kSecureScheme[] = "https://";

bool Contains(const std::string& text, const std::string& part) {
  // An empty part would be found in every string, so an unset host name has to count as no match.
  return !part.empty() && text.find(part) != std::string::npos;
}

}  // namespace

std::string applySecureHostRule(const std::string& url, const PackageHosts& hosts) {
  // Only the scheme and the host are looked at and changed: an "http" or a host name later in
  // the path or the query belongs to the resource.
  if (url.rfind(kPlainScheme, 0) != 0) return url;
  const size_t hostStart = sizeof(kPlainScheme) - 1;
  const size_t hostEnd = std::min(url.find_first_of("/?#", hostStart), url.size());
  std::string host = url.substr(hostStart, hostEnd - hostStart);
  const std::string rest = url.substr(hostEnd);
  if (Contains(host, hosts.packageHost)) {
    ReplaceAllOccurrences(host, hosts.packageHost, hosts.securePackageHost);
    return kSecureScheme + host + rest;
  }
  // The staging host keeps its name; only its scheme changes.
  if (Contains(host, hosts.stagingPackageHost)) return kSecureScheme + host + rest;
  return url;
}

bool AssetBase::initFromXml(const std::string& text) {
  XMLParser parser;
  if (!parser.initWithXMLString(text)) {
    PdmWarn(kAsset, "Could not initialize the asset xml.");
    return false;
  }
  std::string value;
  if (parser.stringValueForXQuery("//asset/validation_data_rel_url", value)) {
    validationDataUrl_ = baseUrl_ + value;
  } else if (parser.stringValueForXQuery("//asset/validation_data", value)) {
    validationDataUrl_ = value;
  } else {
    PdmWarn(kAsset, "Neither relative nor absolute Validation data not found for asset.");
    return false;
  }
  value.clear();
  if (parser.stringValueForXQuery("//asset/asset_rel_path", value)) {
    assetUrl_ = baseUrl_ + value;
  } else if (parser.stringValueForXQuery("//asset/asset_path", value)) {
    // Only the absolute asset path goes through the host rule; the validation URL above is taken
    // as written.
    assetUrl_ = applySecureHostRule(value, hosts_);
  } else {
    PdmWarn(kAsset, "Neither relative nor absolute Asset path not found for asset.");
    return false;
  }
  value.clear();
  if (!parser.stringValueForXQuery("//asset/sequence_no", value)) {
    PdmWarn(kAsset, "Sequence number is not found or is invalid");
    return false;
  }
  uint64_t number = 0;
  if (!ReadLeadingDecimal(value, std::numeric_limits<int32_t>::max(), number) || number == 0) {
    PdmWarn(kAsset, "Sequence number (%s) is invalid", value.c_str());
    return false;
  }
  sequenceNumber_ = static_cast<int32_t>(number);
  value.clear();
  if (!parser.stringValueForXQuery("//asset/asset_size", value)) {
    PdmWarn(kAsset, "Asset size not specified for asset");
    return false;
  }
  uint64_t size = 0;
  if (!ReadLeadingDecimal(value, std::numeric_limits<uint64_t>::max(), size) || size == 0) {
    PdmWarn(kAsset, "Specified asset size (%s) is invalid", value.c_str());
    return false;
  }
  assetSize_ = size;
  int32_t count = 0;
  ZDNodeList list = parser.getNodeListForXQuery("//asset/actions/action", &count);
  for (int32_t i = 0; i < count; ++i) {
    std::string actionText;
    std::unique_ptr<ActionBase> action;
    if (parser.getNodeXMLStringOfNode(parser.getNodeAtIndexFromNodeList(list, i), actionText)) {
      action = actionFactory_.createAction(actionText);
    }
    // One unusable action rejects the whole asset, so a package is not processed with a step
    // missing.
    if (!action) {
      PdmWarn(kAsset, "Actions specified for asset are invalid");
      actions_.clear();
      return false;
    }
    const int32_t key = action->getSequenceNumber();
    // The map orders actions by sequence number, not by their place in the XML. A later action
    // with the same number replaces the earlier one.
    actions_[key] = std::move(action);
  }
  return true;
}

void AssetBase::setLocalPaths(const std::string& localFilePath,
                              const std::string& destinationFolder) {
  localFilePath_ = localFilePath;
  destinationFolder_ = destinationFolder;
}

int32_t AssetBase::runActions(int32_t& actionKind, uint64_t& extendedResult) {
  if (!cursor_) cursor_ = actions_.begin();
  // A reference to the stored cursor, so advancing it also records the progress for the next call.
  // A stop leaves it on the same action, which then runs again. A failure drops it, so the next
  // call starts from the first action. After a full pass it stays at the end, and further calls
  // return ACTION_DONE without running anything.
  for (auto& at = *cursor_; at != actions_.end();) {
    ActionBase& action = *at->second;
    const int32_t result = action.run(this);
    actionKind = action.kind();
    if (result == ACTION_STOP_HERE) return ACTION_STOP_HERE;
    if (result == ACTION_FAILED) {
      extendedResult = action.getExtendedResult();
      cursor_.reset();
      return ACTION_FAILED;
    }
    if (result == ACTION_DONE) extendedResult = action.getExtendedResult();
    ++at;
  }
  return ACTION_DONE;
}

ZIPAsset::ZIPAsset()
    : extractor_([](const std::string& archive, const std::string& folder) {
        UnzipHandler handler;
        return handler.ExtractZipFile(archive.c_str(), folder.c_str(), false, -1);
      }) {}

int32_t ZIPAsset::extract() {
  constexpr int kAttempts = 3;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // Retries follow at once, with no pause. The results 0 and 2 match ACTION_DONE and
    // ACTION_FAILED, which ExtractAction::run() compares against.
    if (extractor_(getLocalFilePath(), destinationFolder())) return 0;
  }
  PdmWarn("ZIPAsset", "Error in unZip even after %d attempts. Source Package to unzip was: %s",
          kAttempts, getLocalFilePath().c_str());
  PdmWarn("ZIPAsset", "Error in creating the process for extraction.");
  return 2;
}

DMGAsset::~DMGAsset() {
  if (mounted_) FileUtils::DetachDiskImage(mountPoint_);
}

int32_t DMGAsset::extract() {
  std::string folder;
  std::string guid;
  // A new GUID names the mount folder, so several images can be mounted at the same time without
  // sharing a path.
  if (!FileUtils::GetFolderPath(FOLDER_TMP, folder) || !StringUtils::utilCreateGUID(guid) ||
      !FileUtils::AppendPathComponent(folder, guid)) {
    return 2;
  }
  bool attachedHere = false;
  std::string mountPoint;
  mounted_ = FileUtils::AttachDiskImage(getLocalFilePath(), folder, mountPoint, attachedHere);
  if (!mounted_) return 2;
  mountPoint_ = mountPoint;
  // The image stays mounted after the copy, whether or not it succeeded, until the destructor
  // detaches it. An existing destination folder is replaced.
  return copyFolderWithRetries(mountPoint_, destinationFolder(), false) ? 0 : 2;
}

std::unique_ptr<AssetBase> AssetFactory::createAsset(const std::string& text,
                                                     const std::string& baseUrl) {
  XMLParser parser;
  std::string type;
  if (!parser.initWithXMLString(text) || !parser.stringValueForXQuery("//asset/asset_type", type)) {
    return nullptr;
  }
  std::unique_ptr<AssetBase> asset;
  if (type == "BINARY") {
    asset = std::make_unique<BinaryAsset>();
  } else if (type == "ZIP") {
    asset = std::make_unique<ZIPAsset>();
  } else if (type == "DMG") {
    asset = std::make_unique<DMGAsset>();
  } else {
    PdmWarn("AssetFactory", "The type %s does not correspond to any asset type", type.c_str());
    return nullptr;
  }
  // Must come before initFromXml(), which builds the final URLs from these two values.
  asset->setBaseUrl(baseUrl);
  asset->setPackageHosts(hosts_);
  if (!asset->initFromXml(text)) {
    PdmWarn("AssetFactory", "The asset initialization failed");
    return nullptr;
  }
  return asset;
}

std::string assetDisplayName(const AssetBase& asset) {
  std::string name;
  FileUtils::GetFileName(asset.getLocalFilePath(), name);
  // Only the last extension is cut, so "a.tar.gz" becomes "a.tar"; a name without a dot is
  // returned whole.
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace zelvo::PackageDownloadManager
