/*
 * Keeps the installer's settings as text in one map and derives flags, service addresses and the
 * context GUID from it on each read. Writers either swap the whole map or set single keys, so a
 * later layer overrides an earlier one key by key. Readers go through find or value, which copy
 * the text out under the lock. The URL getters first look for a full override, then build an
 * address from the environment's base. The mutex is not recursive, so code that already holds it
 * works on values_ directly instead of calling setValue or find.
 */
#include "installer/config/config_xml.h"

#include "foundation/text/string_utils.h"
#include "foundation/xml/xml_parser.h"
#include "installer/config/product_info_xml.h"

namespace {

// The six service bases; a key set in any layer replaces the built-in address.
constexpr char kCdnBaseStageKey[] = "cdnBaseUrlStage";
constexpr char kCdnBaseQeKey[] = "cdnBaseUrlQE";
constexpr char kCdnBaseProductionKey[] = "cdnBaseUrlProduction";
constexpr char kServiceBaseStageKey[] = "serviceBaseUrlStage";
constexpr char kServiceBaseQeKey[] = "serviceBaseUrlQE";
constexpr char kServiceBaseProductionKey[] = "serviceBaseUrlProduction";

constexpr char kCdnBaseStage[] = "https://cdn-stage.zelvo.invalid";
constexpr char kCdnBaseQe[] = "https://cdn-qe.zelvo.invalid";
constexpr char kCdnBaseProduction[] = "https://cdn.zelvo.invalid";
constexpr char kServiceBaseStage[] = "https://services-stage.zelvo.invalid";
constexpr char kServiceBaseQe[] = "https://services-qe.zelvo.invalid";
constexpr char kServiceBaseProduction[] = "https://services.zelvo.invalid";

constexpr char kDefaultIngestApiKey[] = "ovinstaller-service";
// Path and query in one piece, so it has to come last when a URL is put together; a prefix goes
// between the base and this text.
constexpr char kProductCatalogueChannels[] =
    "/core/v4/products/all?channel=ovm&channel=sti&channel=services&channel=mobileApps";

}  // namespace

// Parsing works on locals, so a failure at any of the three checks returns before values_ is
// touched and the earlier layers stay in force.
bool ConfigXml::loadConfigXml(const std::string& xmlText) {
  XMLParser parser;
  XMLNodeRef root = nullptr;
  if (!parser.initWithXMLString(xmlText) || !parser.getRootNode(root) || root == nullptr) {
    return false;
  }
  std::map<std::string, std::string> values = parser.getMapFromNode(root);
  // The lock is taken after parsing and covers just the swap, so readers on other threads see
  // either the old map or the new one and do not wait for the parser.
  std::lock_guard<std::mutex> lock(mutex_);
  values_ = std::move(values);
  return true;
}

void ConfigXml::setValue(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  values_[key] = value;
}

// The text is stored as given; getEnvironment upper-cases it on reading, so "stg" and "STG" mean
// the same.
void ConfigXml::setEnvironment(const std::string& value) { setValue("environment", value); }

void ConfigXml::setIgnoreProductInstall() { setValue("ignoreProductInstall", "true"); }

// Writes the map itself instead of calling setValue, so that the GUID and its flag change under
// one lock and getOrCreateContextGuid cannot see one without the other.
void ConfigXml::setContextGuid(const std::string& guid, const std::string& generatedFlag) {
  std::lock_guard<std::mutex> lock(mutex_);
  values_["context_guid"] = guid;
  if (generatedFlag == "true") contextGuidGenerated_ = true;
}

// Returns a copy, since a reference into the map could be changed by another thread once the lock
// is released. The empty optional tells an absent key from one set to empty text, a difference the
// URL getters depend on.
std::optional<std::string> ConfigXml::find(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::string ConfigXml::value(const std::string& key) const { return find(key).value_or(""); }

std::string ConfigXml::getSapCode() const { return ToUpperCase(value("sapCode")); }
std::string ConfigXml::getSecondarySapCode() const { return value("secondarySapCode"); }
std::string ConfigXml::getVersion() const { return value("version"); }
std::string ConfigXml::getProductName() const { return value("productName"); }
uint64_t ConfigXml::getProductSize() const {
  return StringUtils::utilStringToULong(value("productSize"));
}
std::string ConfigXml::getLocale() const { return value("locale"); }
std::string ConfigXml::getEnvironment() const { return ToUpperCase(value("environment")); }
std::string ConfigXml::getManifestUrl() const { return value("manifestUrl"); }
std::string ConfigXml::getContextID() const { return value("contextID"); }
std::string ConfigXml::getComponent() const { return value("component"); }
std::string ConfigXml::getVisitorGuid() const { return value("visitor_guid"); }
std::string ConfigXml::getCampaignId() const { return value("campaign_id"); }
std::string ConfigXml::getVariationId() const { return value("variation_id"); }
std::string ConfigXml::getContextParams() const { return value("contextParams"); }
std::string ConfigXml::getContextParamsString() const { return value("context_params"); }
std::string ConfigXml::getContextComName() const { return value("contextComName"); }
std::string ConfigXml::getContextSvcName() const { return value("contextSvcName"); }
std::string ConfigXml::getUserGuid() const { return value("userGuid"); }
std::string ConfigXml::getActionList() const { return value("actionList"); }
std::string ConfigXml::getBrowser() const { return value("browser"); }

// Compares whole words after upper-casing and does not trim: "Test" is stage, "stage " with a
// trailing space is not.
bool ConfigXml::isStage() const {
  const std::string environment = getEnvironment();
  return environment == "STG" || environment == "STAGE" || environment == "TEST";
}

// True for either of two products, or for whichever product is configured once its install is to
// be ignored.
bool ConfigXml::isOVDOnly() const {
  const std::string sapCode = getSapCode();
  return sapCode == "RMPX" || sapCode == "RMQT" || isIgnoreProductInstall();
}

// Ignoring the product install takes precedence: with both keys "true" this is false.
bool ConfigXml::isInAppInstaller() const {
  return !isIgnoreProductInstall() && value("isInAppInstaller") == "true";
}

// The comparison is exact, so "TRUE" or "1" leaves the flag off.
bool ConfigXml::isIgnoreProductInstall() const { return value("ignoreProductInstall") == "true"; }

// Here an empty value counts as unset and yields the built-in address, unlike the full URL keys,
// where an empty value that is present wins.
std::string ConfigXml::baseUrl(const char* key, const char* fallback) const {
  const std::string configured = value(key);
  return configured.empty() ? fallback : configured;
}

// Stage is tested first, then QE; whatever else the environment holds, including nothing, leads to
// production.
std::string ConfigXml::getServiceBaseUrl(bool cdn) const {
  const bool qe = getEnvironment() == "QE";
  if (cdn) {
    if (isStage()) return baseUrl(kCdnBaseStageKey, kCdnBaseStage);
    if (qe) return baseUrl(kCdnBaseQeKey, kCdnBaseQe);
    return baseUrl(kCdnBaseProductionKey, kCdnBaseProduction);
  }
  if (isStage()) return baseUrl(kServiceBaseStageKey, kServiceBaseStage);
  if (qe) return baseUrl(kServiceBaseQeKey, kServiceBaseQe);
  return baseUrl(kServiceBaseProductionKey, kServiceBaseProduction);
}

std::string ConfigXml::getPackageServiceUrl() const {
  if (auto configured = find("packageServiceUrl")) return *configured;
  return getServiceBaseUrl(true) + "/core/v1/applications";
}

std::string ConfigXml::getFeatureServiceUrl() const {
  if (auto configured = find("featureServiceUrl")) return *configured;
  return getServiceBaseUrl(false) + "/zelvo-ffc-external/core/v3/features";
}

// A configured address is returned for both values of cdn. Without one, the path prefix is added
// for the service host and left out for the CDN.
std::string ConfigXml::getProductServiceUrl(bool cdn) const {
  if (auto configured = find("productServiceUrl")) return *configured;
  return getServiceBaseUrl(cdn) + (cdn ? "" : "/zelvo-ffc-external") + kProductCatalogueChannels;
}

// There is no QE branch, so with "QE" this uses the production base, although getServiceBaseUrl
// would pick the QE one.
std::string ConfigXml::getHomeContentServiceUrl() const {
  if (auto configured = find("homeContentServiceUrl")) return *configured;
  return isStage() ? baseUrl(kServiceBaseStageKey, kServiceBaseStage)
                   : baseUrl(kServiceBaseProductionKey, kServiceBaseProduction);
}

std::string ConfigXml::getIngestServiceUrl() const { return value("ingestServiceUrl"); }

std::string ConfigXml::getEventServiceUrl() const { return value("eventServiceUrl"); }

std::string ConfigXml::getIngestApiKey() const {
  const std::string configured = value("ingestApiKey");
  return configured.empty() ? kDefaultIngestApiKey : configured;
}

std::string ConfigXml::getOrCreateContextGuid(std::string& generated) {
  // Looked up and made under one lock, so two threads never make two GUIDs.
  std::lock_guard<std::mutex> lock(mutex_);
  // Set before the lookup, so that a GUID handed over through setContextGuid reports the flag that
  // came with it.
  generated = contextGuidGenerated_ ? "true" : "false";
  const auto it = values_.find("context_guid");
  if (it != values_.end()) return it->second;
  std::string guid;
  // On failure nothing is stored and the caller gets empty text; the next call tries again.
  if (!StringUtils::utilCreateGUID(guid)) return {};
  values_["context_guid"] = guid;
  contextGuidGenerated_ = true;
  generated = "true";
  return guid;
}

std::string ConfigXml::getContextGuid() {
  std::string generated;
  return getOrCreateContextGuid(generated);
}

bool ConfigXml::writeProductInfoXml(const std::string& path, bool includeActionList,
                                    bool includeProduct, const ProductInfoFacts& facts) {
  // No lock is held here, so the writer can call the locking getters on this object without
  // deadlock.
  return ProductInfoXml::write(*this, path, includeActionList, includeProduct, facts);
}
