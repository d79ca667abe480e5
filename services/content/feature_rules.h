#ifndef SERVICES_CONTENT_FEATURE_RULES_H_
#define SERVICES_CONTENT_FEATURE_RULES_H_

#include <string>
#include <vector>

// How a reply of the feature-flag service is read: the self-update rule and the reference
// products. Pure functions of the reply and the facts below, logging what they skip.
// Thread safety: no state; any thread.
namespace services {

inline constexpr char kSelfUpdateFeatureId[] = "com.zelvo.ovd.update";
inline constexpr char kAppsActionsFeatureId[] = "com.zelvo.tarvo.zov.v1.appsActions";
inline constexpr char kReferenceProductsFeatureId[] = "com.zelvo.ovi.additional.reference.products";

// What a reply is read against.
struct FeatureFacts {
  std::string platformKey;  // "osx10", or "macarm64" for a translated process
  std::string osVersion;    // three dotted numbers, such as 12.6.1
  std::string sapCode;      // this installer's product code, upper case
  std::string secondarySapCode;
};

// What the replies read so far found; a later reply compares against it and appends to it.
struct FeatureFindings {
  std::string highestCompatibleSelfUpdateVersion;
  std::string selfUpdateFeatureId;
  std::vector<std::string> refProductList;
};

// Whether `range` ("[lower-upper)", an empty bound open, "[" and "]" inclusive) admits
// `osVersion`.
bool RangeAdmits(const std::string& range, const std::string& osVersion);

// Reads every //feature-response/feature-entry of `xml` into `findings`. False only for a
// reply that is not XML.
bool ReadFeatureResponse(const std::string& xml, const FeatureFacts& facts,
                         FeatureFindings& findings);

}  // namespace services

#endif  // SERVICES_CONTENT_FEATURE_RULES_H_
