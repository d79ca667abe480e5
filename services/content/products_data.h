#ifndef SERVICES_CONTENT_PRODUCTS_DATA_H_
#define SERVICES_CONTENT_PRODUCTS_DATA_H_

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/threads/utility_thread.h"
#include "installer/workflow/neighbours/online_services.h"

class XMLParser;

namespace services {

// The product catalogue client: downloads the catalogue entry of this installer's product once
// per run (on a worker thread when asked) and answers the installer's questions about its
// versions: which exist (highest first), the newest applicable one, their OS ranges, scripts
// and custom entries.
//
// Thread safety: any thread. One lock guards the document and the lists; the getters that wait
// for a running fetch wait on its completion under that lock, and only the thread that starts
// a fetch or the destructor joins the worker.
class ProductsData : public ::ProductsData {
 public:
  // `runsTranslated` selects the translated platform list and translation mode.
  explicit ProductsData(std::function<bool()> runsTranslated);
  ProductsData();
  // Waits for a running fetch.
  ~ProductsData() override;
  ProductsData(const ProductsData&) = delete;
  ProductsData& operator=(const ProductsData&) = delete;

  bool fetchProductsData(const std::string& productCode, int kind) override;
  bool hasProductVersions() override;
  bool isTranslationModeEnabled() override;
  bool getLanguageSetBundleId(std::string& bundleId) override;
  std::vector<std::string> getProductVersions() override;
  bool isVersionApplicable(const std::string& version) override;
  std::string getCompatibilityCheckScript(const std::string& version) override;
  std::vector<std::string> getOSVersionRanges(const std::string& version) override;
  std::string getSystemRequirementURL() override;

  // The newest applicable version, or "0.0".
  std::string getLatestProductVersion();
  // The first value of the custom entry `key` of `version` (empty: the latest), at the
  // product's or its platform's level; empty when absent.
  std::string getCustomEntryValue(const std::string& key, const std::string& version,
                                  bool platformLevel);
  bool isVersionDisabled(const std::string& version);
  bool hasFrenchBuild(const std::string& version);
  // The catalogue address for the stored product code.
  std::string getProductsDataUrl();

 private:
  using Lock = std::unique_lock<std::mutex>;

  static void fetchThreadProc(void* self);
  bool fetchNow();
  // Waits, under the lock it hands back, until no fetch runs.
  Lock waitForFetch();

  // With the lock held.
  std::string productsDataUrl(const Lock&) const;
  const std::vector<std::string>& versions(const Lock&);
  std::string latestVersion(const Lock&);
  std::string customEntry(const Lock&, const std::string& key, const std::string& version,
                          bool platformLevel);
  bool disabled(const Lock&, const std::string& version);
  bool frenchBuild(const Lock&, const std::string& version);
  bool applicable(const Lock&, const std::string& version);

  const std::function<bool()> runsTranslated_;

  std::mutex mutex_;
  std::condition_variable fetchEnded_;
  bool fetching_ = false;
  std::string productSapCode_;
  std::vector<std::string> productVersions_;
  std::string latestVersion_ = "0.0";
  std::unique_ptr<XMLParser> catalogueXml_;  // set once a fetch succeeded

  // Serialises starting and joining the worker.
  std::mutex threadMutex_;
  UtilityThread fetchThread_{false};
};

}  // namespace services

#endif  // SERVICES_CONTENT_PRODUCTS_DATA_H_
