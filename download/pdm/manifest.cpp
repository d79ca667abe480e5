/*
 * Turns a download manifest into instance state and checks who signed the downloaded file. Parsing
 * takes the version first, then builds the listed assets through the instance's factory, and reads
 * the total size from the one that remains. A failing step logs and returns false, but what
 * earlier steps stored stays in the instance. The signer check reads the asset file by its path,
 * so it belongs after the download.
 */
#include "download/pdm/manifest.h"

#include "download/pdm/pdm_instance.h"
#include "download/pdm/pdm_log.h"
#include "foundation/security/code_signature_check.h"
#include "foundation/xml/xml_parser.h"

namespace zelvo::PackageDownloadManager {
namespace {
constexpr char kComponent[] = "PackageDownloadManager";
}  // namespace

bool parseDownloadManifest(PdmInstance& instance, bool fromFile) {
  XMLParser parser;
  if (fromFile) {
    if (!parser.initWithXMLPath(instance.manifestFilePath)) {
      PdmError(kComponent, "Could not init xml parser with download manifest file at %s",
               instance.manifestFilePath.c_str());
      return false;
    }
  } else if (!parser.initWithXMLString(instance.manifestXml)) {
    PdmError(kComponent, "Could not init xml parser with download manifest XML at %s",
             instance.manifestXml.c_str());
    return false;
  }
  std::string version;
  if (!parser.stringValueForXQuery("//manifest/version", version)) {
    PdmError(kComponent, "Could not find manifest version");
    return false;
  }
  instance.manifestVersion = version;
  int32_t count = 0;
  ZDNodeList list = parser.getNodeListForXQuery("//manifest/asset_list/asset", &count);
  if (count <= 0) {
    PdmError(kComponent, "Could not find the asset info in manifest file");
    return false;
  }
  // Every listed asset has to be creatable, although each one replaces the one before it: an
  // unsupported first entry fails the parse even if the last is fine.
  for (int32_t i = 0; i < count; ++i) {
    std::string text;
    std::unique_ptr<AssetBase> asset;
    // A node that yields no text leaves the pointer null and so ends in the same error as an
    // unsupported type.
    if (parser.getNodeXMLStringOfNode(parser.getNodeAtIndexFromNodeList(list, i), text)) {
      asset = instance.assetFactory.createAsset(text, instance.initData.assetBaseUrl);
    }
    if (!asset) {
      PdmError(kComponent, "This asset type is not supported");
      return false;
    }
    instance.asset = std::move(asset);
  }
  instance.setTotalSize(instance.asset->getAssetSize());
  return true;
}

bool validateAssetSignature(const PdmInstance& instance, bool honourFlag) {
  if (honourFlag && !instance.initData.verifySignature) return true;
  std::string chain;
  // An unsigned file is refused here, before any organisation is compared.
  if (IsCANameChainEmpty(instance.assetFilePath, chain)) return false;
  if (!IsTrustedOrganizationChain(chain)) {
    PdmError("validateAssetSignature",
             "QRM Helper: Process certificate didnt match to Zelvo certificate!");
    return false;
  }
  return true;
}

}  // namespace zelvo::PackageDownloadManager
