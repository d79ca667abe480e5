/*
 * Builds the query address for the package service and turns the XML catalogue it answers with
 * into the fields of a ZovApplication. The platform named in the query should be the one in the
 * CatalogueContext, because parsing rejects a catalogue whose Orvane entry names another. Parsing
 * copies each application, package set and package node into an XMLParser of its own, so the
 * absolute queries see that node alone. The first problem is logged or returned at once, and the
 * ZovApplication may then be partly filled.
 */
#include "download/bootstrap/bootstrap_catalogue.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/logging/log_level.h"
#include "foundation/system/nev_utils_log.h"
#include "foundation/system/os_facts.h"
#include "foundation/text/string_utils.h"
#include "foundation/xml/xml_parser.h"
#include "installer/log/installer_log.h"

namespace bootstrap {
namespace {

constexpr char kCategory[] = "ZovApplication";

// The arguments go to a printf-style format, so a std::string has to be passed as c_str().
template <typename... Args>
void Log(tarvo::LogLevel level, const char* format, Args... args) {
  LogToInstaller(InstallerLogHook, level, kCategory, format, args...);
}

// Bytes that are not UTF-8 are escaped one by one, so no byte ever reaches the query raw.
std::string EncodeQueryValue(const std::string& value) {
  std::string encoded = value;
  if (StringUtils::utilURLEncode(encoded)) return encoded;
  static constexpr char kHex[] = "0123456789ABCDEF";
  encoded.clear();
  // The fallback escapes plain letters too: the bytes 61 FF become %61%FF. The unsigned type
  // matters, since a negative char would index outside kHex.
  for (unsigned char c : value) {
    encoded += '%';
    encoded += kHex[c >> 4];
    encoded += kHex[c & 15];
  }
  return encoded;
}

// The XML text of one node, loaded as a document of its own.
bool LoadNode(XMLParser& source, XMLNodeRef node, XMLParser& target, const char* textError) {
  std::string text;
  if (!source.getNodeXMLStringOfNode(node, text)) {
    Log(tarvo::kLogLevelError, "%s", textError);
    return false;
  }
  // As a separate document the node becomes the root, which is why callers can ask for
  // /package/assetSize without matching its siblings.
  if (!target.initWithXMLString(text)) {
    Log(tarvo::kLogLevelError, "Invalid/corrupt application xml");
    return false;
  }
  return true;
}

// Adds every package's asset size of the application; false when one cannot be read.
bool AddAssetSizes(XMLParser& application, uint64_t& total) {
  int32_t setCount = 0;
  ZDNodeList sets = application.getNodeListForXQuery("/application/packageSets/packageSet",
                                                     &setCount);
  for (int32_t s = 0; s < setCount; ++s) {
    XMLParser packageSet;
    if (!LoadNode(application, application.getNodeAtIndexFromNodeList(sets, s), packageSet,
                  "Error in getting XML string of packageSet")) {
      return false;
    }
    int32_t packageCount = 0;
    ZDNodeList packages = packageSet.getNodeListForXQuery("/packageSet/packages/package",
                                                          &packageCount);
    for (int32_t p = 0; p < packageCount; ++p) {
      XMLParser package;
      if (!LoadNode(packageSet, packageSet.getNodeAtIndexFromNodeList(packages, p), package,
                    "Error in getting XML string of package")) {
        return false;
      }
      std::string size;
      if (!package.stringValueForXQuery("/package/assetSize", size)) {
        Log(tarvo::kLogLevelError, "package size tag not found in application xml");
        return false;
      }
      // The caller's total grows package by package, so it holds a partial sum if a later package
      // fails.
      total += StringUtils::utilStringToULong(size);
    }
  }
  return true;
}

}  // namespace

std::string getPlatformId() {
  int32_t translation = 0;
  // A failed query counts like any state other than 2 and gives osx10.
  return GetProcessTranslationState(translation) && translation == 2 ? "macarm64" : "osx10";
}

std::string getOsVersionText() {
  OSVersion version;
  if (!GetCurrentOSVersion(version)) return "";
  return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
         std::to_string(version.patch);
}

// Sends either the wanted version or, when that is empty, the system version, but not both. With a
// system version the keys come out as name, name, osVersion, platform, Orvane before OVWUR. The
// serviceUrl must not carry a query already, because the question mark is added unconditionally.
std::string buildPackageServiceUrl(const std::string& serviceUrl, const std::string& platformId,
                                   const std::string& versionToInstall,
                                   const std::string& osVersion) {
  // Keys in ascending order, equal keys in the order they were added.
  std::multimap<std::string, std::string> parameters{
      {"name", "Orvane"}, {"name", "OVWUR"}, {"platform", platformId}};
  if (!versionToInstall.empty()) {
    parameters.emplace("version", versionToInstall);
  } else {
    parameters.emplace("osVersion", osVersion);
  }
  std::string url = serviceUrl + "?";
  bool first = true;
  for (const auto& [key, value] : parameters) {
    if (!first) url += "&";
    first = false;
    url += key + "=" + EncodeQueryValue(value);
  }
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, "AssetDownloader",
                 "The resolved URL for package service is %s", url.c_str());
  return url;
}

// Returns 0 on success, 2 for a wrong number of applications and 1 for other failures. Only
// totalAssetSize is reset here, so the ZovApplication should come in fresh: older values would
// pass the final check for missing ones.
int parseApplicationsXml(ZovApplication& application, const std::string& path,
                         const CatalogueContext& context) {
  Log(tarvo::kLogLevelTrace, "Parsing applications xml recieved from server");
  XMLParser catalogue;
  if (!catalogue.initWithXMLPath(path)) {
    Log(tarvo::kLogLevelError, "Invalid/corrupt application info xml recieved from server");
    return 1;
  }
  XMLNodeRef cdn = catalogue.getNodeForXQuery("/applications/cdn");
  std::string secureBase;
  catalogue.stringValueForXQuery("/applications/cdn/secure", secureBase);
  int32_t count = 0;
  ZDNodeList applications = catalogue.getNodeListForXQuery("/applications/application", &count);
  if (count != 2) {
    Log(tarvo::kLogLevelError, "Invalid number of application nodes in application info xml: %d",
        count);
    return 2;
  }
  application.totalAssetSize = 0;
  std::string platform;
  for (int32_t i = 0; i < count; ++i) {
    XMLParser entry;
    if (!LoadNode(catalogue, catalogue.getNodeAtIndexFromNodeList(applications, i), entry,
                  "Error in getting XML string of application node") ||
        !AddAssetSizes(entry, application.totalAssetSize)) {
      return 1;
    }
    std::string name;
    if (!entry.stringValueForXQuery("/application/name", name)) {
      Log(tarvo::kLogLevelError, "Application name tag not found in application xml");
      return 1;
    }
    if (name == "OVWUR") {
      const std::string package = "/application/packageSets/packageSet/packages/package";
      // The parentheses make [1] pick the first match in the whole document; without them it would
      // pick the first version within each package.
      entry.stringValueForXQuery("(" + package + "/version)[1]",
                                 application.bootstrapPackageVersion);
      std::string manifestUrl;
      entry.stringValueForXQuery("(" + package + "/manifestUrl)[1]", manifestUrl);
      // A path such as /a/m.xml is put behind the secure base; a value with another first
      // character stays as it is.
      if (!manifestUrl.empty() && manifestUrl.front() == '/') manifestUrl = secureBase + manifestUrl;
      application.bootstrapPackageManifestUrl = manifestUrl;
    } else if (name == "Orvane") {
      XMLNodeRef root = nullptr;
      if (!entry.getRootNode(root)) return 1;
      // The node moves into this entry's document and is freed with it: a second entry of
      // the name must not reach it.
      if (cdn != nullptr) entry.addChildToNode(std::exchange(cdn, nullptr), root);
      // Both additions have to come before getXMLString, or the stored entry would lack them.
      entry.addChildToNode("manifestUrl", context.configManifestUrl, root);
      entry.getXMLString(application.desktopApplicationEntryXml);
      entry.stringValueForXQuery("/application/version", application.desktopApplicationVersion);
      entry.stringValueForXQuery("/application/platform", platform);
    }
  }
  // Without an Orvane entry the platform is still empty here, so the catalogue fails this
  // comparison before the check for missing fields.
  if (platform != context.platformId) {
    Log(tarvo::kLogLevelError,
        "The requestedZOVPlatform(%s) is different from the receivedZOVPlatform(%s), showing "
        "error.",
        context.platformId.c_str(), platform.c_str());
    return 1;
  }
  if (application.bootstrapPackageVersion.empty() ||
      application.bootstrapPackageManifestUrl.empty() ||
      application.desktopApplicationEntryXml.empty()) {
    Log(tarvo::kLogLevelError, "OVWUR or Orvane application info not present");
    return 1;
  }
  Log(tarvo::kLogLevelTrace, "Parsing of applications xml recieved from server successful");
  return 0;
}

}  // namespace bootstrap
