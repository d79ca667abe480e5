/*
 * Downloads a product's catalogue entry as XML and answers questions about its versions with XPath
 * queries on the parsed document. A fetch, on the calling thread or on a worker, publishes the
 * document under mutex_; the sorted version list and the latest version are derived from it on
 * demand and then kept. Public methods take the lock and hand it to private helpers as proof that
 * it is held, and since the mutex is not recursive those helpers must not lock again. Some getters
 * first wait for a running fetch, others answer from whatever is there. Where both mutexes are
 * needed, threadMutex_ is taken before mutex_.
 */
#include "services/content/products_data.h"

#include <algorithm>
#include <regex>
#include <utility>

#include "foundation/http/http_connector.h"
#include "foundation/text/string_utils.h"
#include "foundation/text/version_utils.h"
#include "foundation/xml/xml_parser.h"
#include "foundation/xml/xpath_text.h"
#include "installer/app/application_context.h"
#include "installer/log/installer_log.h"
#include "services/analytics/wrapper_support.h"
#include "services/content/content_request.h"
#include "services/content/features_data.h"

namespace services {
namespace {

constexpr char kCategory[] = "ProductsData";
constexpr char kProducts[] = "/channels/channel/products/product";
// Doubles as the mark for "not determined yet" in latestVersion(), so it has to stay equal to the
// initial value of latestVersion_.
constexpr char kNotFound[] = "0.0";

// A catalogue version goes into a query only in this form.
bool IsPlainVersion(const std::string& version) {
  // The whole text must match, and an empty one does not. Quotes, brackets, slashes and spaces are
  // excluded, so 7.0.0 passes while a text such as 9.0.0'] does not. The expression is compiled
  // once, at the first call.
  static const std::regex plain("^[0-9A-Za-z._-]+$");
  return std::regex_match(version, plain);
}

// Selects the product elements of one version; callers append the path below them. They check
// IsPlainVersion first.
std::string ProductQuery(const std::string& version) {
  return std::string(kProducts) + "[@version=" + XPathStringLiteral(version) + "]";
}

}  // namespace

ProductsData::ProductsData(std::function<bool()> runsTranslated)
    : runsTranslated_(std::move(runsTranslated)) {}

ProductsData::ProductsData() : ProductsData(RunsTranslated) {}

ProductsData::~ProductsData() {
  // The worker uses this object's members, so it is joined before they are destroyed. It never
  // takes threadMutex_, so holding that here cannot block it.
  std::lock_guard thread(threadMutex_);
  if (fetchThread_.GetThreadHandle()) fetchThread_.Stop(nullptr, false);
}

std::string ProductsData::getProductsDataUrl() {
  const Lock lock(mutex_);
  return productsDataUrl(lock);
}

// Each parameter is added with a leading "&", so the configured address has to bring the start of
// the query itself.
std::string ProductsData::productsDataUrl(const Lock&) const {
  std::string url = Context().configXml.getProductServiceUrl(true);
  url += runsTranslated_() ? "&platform=macarm64,macuniversal,osx10-64,osx10&filterTranslatedApps=true"
                           : "&platform=osx10-64,osx10";
  url += "&_type=xml&productType=Desktop";
  url += "&payload=true";
  // Escaped so that the code stays a single value: "AB&CD" goes out as AB%26CD and cannot start
  // another parameter.
  if (!productSapCode_.empty()) url += "&sapCode=" + EncodeUrlValue(productSapCode_);
  return url;
}

// With kind 0 the result says whether the catalogue is now stored. With another kind it says only
// that the worker was started, or that a catalogue was already there; the outcome shows later
// through the getters. Once a catalogue is stored the call returns true at once and a new product
// code is ignored. An empty code keeps the one given before, so a retry can leave it out.
bool ProductsData::fetchProductsData(const std::string& productCode, int kind) {
  {
    const Lock lock(mutex_);
    if (catalogueXml_) return true;
    if (!productCode.empty()) productSapCode_ = productCode;
  }
  if (kind == 0) return fetchNow();

  std::lock_guard thread(threadMutex_);
  // Waits for the previous worker to report its end, then lets go of mutex_ at once, since it is
  // locked again below. The thread object of that worker is joined before a new one is started.
  waitForFetch().unlock();
  if (fetchThread_.GetThreadHandle()) fetchThread_.Stop(nullptr, false);
  {
    const Lock lock(mutex_);
    // Set before the worker starts, not by the worker: a getter called right after this method
    // returns then already finds a fetch to wait for.
    fetching_ = true;
  }
  pthread_t handle{};
  if (!fetchThread_.Start(&ProductsData::fetchThreadProc, this, &handle)) {
    {
      const Lock lock(mutex_);
      // No worker will clear the flag in this case. Without this and the notification, getters
      // that began to wait meanwhile would never return.
      fetching_ = false;
    }
    fetchEnded_.notify_all();
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                   "failed to create a new thread for getting products data.");
    return false;
  }
  return true;
}

// The result of the fetch is dropped here; a failure shows in catalogueXml_ staying as it was. The
// flag is cleared on success and failure alike, so waiting getters go on in both cases.
void ProductsData::fetchThreadProc(void* self) {
  auto* products = static_cast<ProductsData*>(self);
  products->fetchNow();
  {
    const Lock lock(products->mutex_);
    products->fetching_ = false;
  }
  products->fetchEnded_.notify_all();
}

// Downloads and parses without holding mutex_, so getters that do not wait are not held up by the
// network. The lock is taken briefly for the address and again to publish the result.
bool ProductsData::fetchNow() {
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory, "Getting Products Data");
  HTTPConnectorRequest request = ContentRequest("GET", getProductsDataUrl());
  request.headers["x-zelvo-app-id"] = kAppId;
  request.headers["Accept"] = "application/xml";
  HTTPConnector connector;
  ApplyProxyCredentials(connector);
  HTTPHeaderMap headers;
  std::string body;
  connector.SendHTTPRequest(request, headers, body);
  if (body.empty()) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                   "Could not get ProductSpecific data since it is empty");
    return false;
  }
  // Parsed into a local document first, so that a text that fails to parse never becomes visible
  // to the getters and a later call may fetch again.
  auto document = std::make_unique<XMLParser>();
  if (!document->initWithXMLString(body)) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                   "failed in to init products data with XML Parser");
    return false;
  }
  const Lock lock(mutex_);
  catalogueXml_ = std::move(document);
  return true;
}

// Returns at once when no fetch runs, even if none was ever started. The caller gets the lock
// still held, so no new fetch can be marked as running between the wait and its reading.
ProductsData::Lock ProductsData::waitForFetch() {
  Lock lock(mutex_);
  fetchEnded_.wait(lock, [this] { return !fetching_; });
  return lock;
}

// Builds the list at the first call that finds a document. The reference points at the member and
// is good only while the caller holds the lock. An empty list is not remembered as a result; the
// next call queries again.
const std::vector<std::string>& ProductsData::versions(const Lock&) {
  if (!productVersions_.empty() || !catalogueXml_) return productVersions_;
  std::vector<std::string> found;
  catalogueXml_->stringValueListForXQuery(std::string(kProducts) + "/@version", found);
  for (const std::string& version : found) {
    if (IsPlainVersion(version)) {
      productVersions_.push_back(version);
    } else {
      LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                     "Skipping a product version that is not a plain version text");
    }
  }
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelDebug, kCategory,
                 "Product Versions Count is: %d", static_cast<int>(productVersions_.size()));
  // A result of 1 means that a is the higher version, which gives descending order by number and
  // not by text: 10.1.0, 10.0.3, 9.9.1. Equal versions keep their catalogue order.
  std::stable_sort(productVersions_.begin(), productVersions_.end(),
                   [](const std::string& a, const std::string& b) {
                     return CompareVersionStrings(a, b) == 1;
                   });
  return productVersions_;
}

std::vector<std::string> ProductsData::getProductVersions() {
  {
    const Lock lock(mutex_);
    // A list that is already built is returned without waiting for a running fetch.
    if (!productVersions_.empty()) return productVersions_;
  }
  const Lock lock = waitForFetch();
  return versions(lock);
}

bool ProductsData::hasProductVersions() { return !getProductVersions().empty(); }

// Takes the highest version that is applicable and keeps it. With 10.1.0 disabled, 10.0.3 and
// 9.9.1, the first is passed over, 10.0.3 is taken, and 9.9.1 is no longer higher. If none
// qualifies the result stays "0.0" and the next call searches again.
std::string ProductsData::latestVersion(const Lock& lock) {
  if (latestVersion_ != kNotFound) return latestVersion_;
  for (const std::string& version : versions(lock)) {
    if (CompareVersionStrings(latestVersion_, version) == -1 && applicable(lock, version)) {
      latestVersion_ = version;
    }
  }
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelDebug, kCategory,
                 "Latest version for the product is %s", latestVersion_.c_str());
  return latestVersion_;
}

std::string ProductsData::getLatestProductVersion() {
  const Lock lock = waitForFetch();
  return latestVersion(lock);
}

std::string ProductsData::customEntry(const Lock& lock, const std::string& key,
                                      const std::string& version, bool platformLevel) {
  if (!catalogueXml_) return "";
  // latestVersion() comes back here through applicable() and disabled(), but with versions from
  // the list, which are not empty, so the recursion ends. When there is no latest version, "0.0"
  // is looked up like any other text.
  const std::string wanted = version.empty() ? latestVersion(lock) : version;
  if (!IsPlainVersion(wanted)) return "";
  std::string value;
  catalogueXml_->stringValueForXQuery(ProductQuery(wanted) +
                                          (platformLevel ? "/platforms/platform" : "") +
                                          "/custom-data/custom-entry[@key=" +
                                          XPathStringLiteral(key) + "]/value",
                                      value);
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelDebug, kCategory,
                 "Custom Entry Value For key %s is: %s", key.c_str(), value.c_str());
  return value;
}

std::string ProductsData::getCustomEntryValue(const std::string& key, const std::string& version,
                                              bool platformLevel) {
  const Lock lock(mutex_);
  return customEntry(lock, key, version, platformLevel);
}

// A version counts as disabled when either the product or its platform level says so, in any
// letter case.
bool ProductsData::disabled(const Lock& lock, const std::string& version) {
  if (ToLowerCase(customEntry(lock, "isVersionDisabled", version, false)) == "true") return true;
  if (ToLowerCase(customEntry(lock, "isVersionDisabled", version, true)) != "true") return false;
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelDebug, kCategory,
                 "Product Version %s Disabled. So skipping this version.", version.c_str());
  return true;
}

bool ProductsData::isVersionDisabled(const std::string& version) {
  const Lock lock(mutex_);
  return disabled(lock, version);
}

// Without a catalogue the answer is true, so nothing is ruled out before there is data. Afterwards
// a version needs the locale fr_FR or the multilingual "mul".
bool ProductsData::frenchBuild(const Lock&, const std::string& version) {
  if (!catalogueXml_) return true;
  if (IsPlainVersion(version) &&
      catalogueXml_->nodeExistsXQuery(ProductQuery(version) +
                                      "/platforms/platform/languageSet/locales/"
                                      "locale[@name='fr_FR' or @name='mul']")) {
    return true;
  }
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelDebug, kCategory,
                 "French build unavailable for product Version %s : . So skipping this version",
                 version.c_str());
  return false;
}

bool ProductsData::hasFrenchBuild(const std::string& version) {
  const Lock lock(mutex_);
  return frenchBuild(lock, version);
}

bool ProductsData::applicable(const Lock& lock, const std::string& version) {
  if (disabled(lock, version)) return false;
  // Only the exact locale fr_FR asks for a French build; fr_CA, for one, does not.
  return Context().locale != "fr_FR" || frenchBuild(lock, version);
}

bool ProductsData::isVersionApplicable(const std::string& version) {
  const Lock lock(mutex_);
  return applicable(lock, version);
}

std::vector<std::string> ProductsData::getOSVersionRanges(const std::string& version) {
  const Lock lock(mutex_);
  std::vector<std::string> ranges;
  if (catalogueXml_ && IsPlainVersion(version)) {
    catalogueXml_->stringValueListForXQuery(
        ProductQuery(version) + "/platforms/platform/systemCompatibility/operatingSystem/range",
        ranges);
  }
  return ranges;
}

std::string ProductsData::getCompatibilityCheckScript(const std::string& version) {
  const Lock lock = waitForFetch();
  return customEntry(lock, "compatibilityCheckScript", version, false);
}

std::string ProductsData::getSystemRequirementURL() {
  const Lock lock = waitForFetch();
  return customEntry(lock, "systemRequirementURL", "", false);
}

// Returns false without touching bundleId when there is no catalogue. With a catalogue but no
// applicable version, the query runs for "0.0".
bool ProductsData::getLanguageSetBundleId(std::string& bundleId) {
  const Lock lock = waitForFetch();
  const std::string latest = latestVersion(lock);
  if (!catalogueXml_ || !IsPlainVersion(latest)) return false;
  return catalogueXml_->stringValueForXQuery(
      ProductQuery(latest) + "/platforms/platform/languageSet/@bundleId", bundleId);
}

bool ProductsData::isTranslationModeEnabled() {
  // Checked first, so a process that is not translated gets its answer without waiting for a
  // fetch.
  if (!runsTranslated_()) return false;
  const Lock lock = waitForFetch();
  // Compared exactly, unlike the disabled flag: "TRUE" does not enable the mode.
  return customEntry(lock, "translationModeEnabled", "", true) == "true";
}

}  // namespace services
