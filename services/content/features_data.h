#ifndef SERVICES_CONTENT_FEATURES_DATA_H_
#define SERVICES_CONTENT_FEATURES_DATA_H_

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/http/http_connector_types.h"
#include "installer/workflow/neighbours/online_services.h"
#include "services/content/feature_rules.h"

namespace services {

// Whether this process runs translated on an Apple-silicon Mac; never here.
bool RunsTranslated();

// The feature-flag client: asks the feature service once per run which features are on for
// this installer and user, hands the highest self-update version this OS may take to the
// message gateway and keeps the reference products.
// Thread safety: the fetch runs on the workflow thread; the reference products may be read
// from any thread.
class FeaturesData : public ::FeaturesData {
 public:
  // `runsTranslated` tells the platform key ("macarm64" when true, else "osx10").
  explicit FeaturesData(std::function<bool()> runsTranslated = RunsTranslated);

  // One synchronous request and the reading of its reply. True for a reply that is XML;
  // false for an empty reply or one that is not XML. Results accumulate over fetches.
  bool fetchFeaturesData() override;
  std::vector<std::string> referenceProducts() override;

  // "Bearer " and the user profile's access token; empty when there is none.
  static std::string getBearerAuthValue();

  // The request as it would be sent now.
  static HTTPConnectorRequest FeaturesRequest();
  FeatureFindings findings() const;

 private:
  FeatureFacts facts() const;

  const std::function<bool()> runsTranslated_;
  mutable std::mutex mutex_;
  std::string featuresResponse_;
  FeatureFindings findings_;
};

}  // namespace services

#endif  // SERVICES_CONTENT_FEATURES_DATA_H_
