/*
 * Turns the XML reply of the feature service into findings. ReadFeatureResponse walks the entries
 * and picks a reader for each by its id: one parses the entry's data as JSON and weighs a
 * self-update version, the other parses it as a second XML document and collects reference
 * products. The self-update path takes the version range stored under the platform key and lets
 * RangeAdmits test the OS version against it. Findings belong to the caller and are only added to
 * or raised, so replies read one after another build on each other. An entry that cannot be read
 * is skipped and does not fail the reply.
 */
#include "services/content/feature_rules.h"

#include "foundation/text/json_members.h"
#include "foundation/text/string_utils.h"
#include "foundation/text/version_utils.h"
#include "foundation/xml/xml_parser.h"
#include "installer/log/installer_log.h"

namespace services {
namespace {

constexpr char kCategory[] = "FeaturesData";

// The entry's self-update rule: may raise the highest compatible version.
void checkFeatureList(const std::string& id, const std::string& state, const std::string& data,
                      const FeatureFacts& facts, FeatureFindings& findings) {
  // The match is exact, so "enabled" in lower case counts as disabled.
  if (state != "ENABLED") {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                   "Update feature flag is disabled: %s", id.c_str());
    return;
  }
  Json::Value feature;
  if (!json_members::ParseJson(data, feature)) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                   "Inside checkFeatureList | Unable to parse featureJsonStr");
    return;
  }
  const std::string version = json_members::MemberText(feature, "version");
  if (version.empty()) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                   "Inside checkFeatureList | version is missing from featureValue");
    return;
  }
  const Json::Value* rules = json_members::FindMember(feature, "rules");
  if (rules == nullptr || rules->isNull()) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                   "Inside checkFeatureList | RulesNode is missing from featureValue");
    return;
  }
  // The rules object maps a platform key to a range, as in {"osx10":"[12.0-)"}. An entry with no
  // range for this key is skipped, not taken as open to every OS version.
  const std::string range = json_members::MemberText(*rules, facts.platformKey);
  if (range.empty()) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelTrace, kCategory,
                   "Inside checkFeatureList | No rule is defined for current platform:(%s)",
                   facts.platformKey.c_str());
    return;
  }
  if (!RangeAdmits(range, facts.osVersion)) return;
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelTrace, kCategory,
                 "Inside checkFeatureList | Feature compatible with SUVersion:(%s)",
                 version.c_str());
  // Only a strictly higher version replaces the kept one: among equals the first entry wins.
  if (!findings.highestCompatibleSelfUpdateVersion.empty() &&
      CompareVersionStrings(version, findings.highestCompatibleSelfUpdateVersion) != 1) {
    // With 5.2.0 kept, neither 5.1.0 nor a second 5.2.0 compares as 1, so both stop here and the
    // kept id stays.
    return;
  }
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelTrace, kCategory,
                 "Inside checkFeatureList | Updating highestCompatibleSelfUpdateVersion with:(%s)",
                 version.c_str());
  // Version and id are set together, so the id names the entry that the kept version came from.
  findings.highestCompatibleSelfUpdateVersion = version;
  findings.selfUpdateFeatureId = id;
}

// One matching code is enough, and "*" matches whatever the facts hold. Codes are compared
// exactly, so "rmpx" does not match "RMPX".
bool ParentListMatches(const std::string& parents, const FeatureFacts& facts) {
  std::vector<std::string> codes;
  // "EFGH{|}RMPX" gives the codes EFGH and RMPX.
  SplitString(codes, parents, "{|}");
  for (const std::string& code : codes) {
    if (code == "*" || code == facts.sapCode || code == facts.secondarySapCode) return true;
  }
  return false;
}

// Returns false only when the data is not XML. A product that is incomplete or meant for other
// parents is passed over and the rest of the list is still read.
bool parseReferenceProductList(const std::string& data, const FeatureFacts& facts,
                               FeatureFindings& findings) {
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                 "Inside parseReferenceProductList. FeatureData: %s", data.c_str());
  XMLParser document;
  if (!document.initWithXMLString(data)) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                   "Inside parseReferenceProductList. Ignoring parsing due to invalid feature data");
    return false;
  }
  int32_t count = 0;
  ZDNodeList products = document.getNodeListForXQuery("//refProductList/refProduct", &count);
  for (int32_t i = 0; i < count; ++i) {
    const auto fields = document.getMapFromNode(document.getNodeAtIndexFromNodeList(products, i));
    const auto name = fields.find("name");
    const auto parents = fields.find("parentProductList");
    if (name == fields.end() || name->second.empty() || parents == fields.end() ||
        parents->second.empty()) {
      LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                     "Inside parseReferenceProductList. Invalid reference product");
      continue;
    }
    if (!ParentListMatches(parents->second, facts)) continue;
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                   "Inside parseReferenceProductList. Adding %s to the refProductList",
                   name->second.c_str());
    // Names are appended in document order without a check for duplicates, so a product listed
    // twice is kept twice.
    findings.refProductList.push_back(name->second);
  }
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                 "Inside parseReferenceProductList. %d reference product(s) added for %s",
                 static_cast<int>(findings.refProductList.size()), facts.sapCode.c_str());
  return true;
}

}  // namespace

// Cuts the range at its first "-" and compares both bounds with the OS version. The first and last
// characters are taken as brackets whatever they are.
bool RangeAdmits(const std::string& range, const std::string& osVersion) {
  const size_t dash = range.find('-');
  // Without a "-" there are no bounds to read: such a rule admits nothing.
  if (range.size() < 2 || dash == std::string::npos || dash == 0 || dash == range.size() - 1) {
    // A "-" at either end would leave no bracket character on that side for the cuts below to
    // drop, so "-11.0]" is refused too.
    return false;
  }
  // For "[12.0-13.0)" the dash is at 5 and the size is 11: the lower bound is 4 characters from 1,
  // "12.0", and the upper is 11 - 5 - 2 = 4 characters from 6, "13.0".
  const std::string lower = range.substr(1, dash - 1);
  const std::string upper = range.substr(dash + 1, range.size() - dash - 2);
  // Any first character other than "[" makes the lower bound exclusive, and any last one other
  // than "]" does the same for the upper.
  const bool lowerInclusive = range.front() == '[';
  const bool upperInclusive = range.back() == ']';
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelTrace, kCategory,
                 "Inside checkFeatureList | LowerBound:(%s) UpperBound:(%s) "
                 "lowerBoundInclusive:(%d) upperBoundInclusive:(%d)",
                 lower.c_str(), upper.c_str(), lowerInclusive ? 1 : 0, upperInclusive ? 1 : 0);
  // The operands are swapped between the two calls so that -1 means strictly inside on both sides.
  // An empty bound is given -1 directly and so never excludes a version.
  const int lowerResult = lower.empty() ? -1 : CompareVersionStrings(lower, osVersion);
  const int upperResult = upper.empty() ? -1 : CompareVersionStrings(osVersion, upper);
  LogToInstaller(InstallerLogHook, tarvo::kLogLevelTrace, kCategory,
                 "Inside checkFeatureList | LowerBoundResult:(%d) UpperBoundResult:(%d)",
                 lowerResult, upperResult);
  // OS 13.0 against "[12.0-13.0)" gives -1 and 0, and the ")" turns the 0 into a refusal; with "]"
  // it would be admitted.
  return (lowerResult == -1 || (lowerResult == 0 && lowerInclusive)) &&
         (upperResult == -1 || (upperResult == 0 && upperInclusive));
}

bool ReadFeatureResponse(const std::string& xml, const FeatureFacts& facts,
                         FeatureFindings& findings) {
  XMLParser document;
  if (!document.initWithXMLString(xml)) return false;
  int32_t count = 0;
  ZDNodeList entries = document.getNodeListForXQuery("//feature-response/feature-entry", &count);
  for (int32_t i = 0; i < count; ++i) {
    XMLNodeRef entry = document.getNodeAtIndexFromNodeList(entries, i);
    const auto attributes = document.getAttributeMapFromNode(entry);
    const auto children = document.getMapFromNode(entry);
    // A missing attribute reads as empty text: without an id the entry matches neither reader, and
    // without a state a self-update entry counts as disabled.
    const auto attribute = [&attributes](const char* name) {
      const auto found = attributes.find(name);
      return found == attributes.end() ? std::string() : found->second;
    };
    const auto dataNode = children.find("data");
    const std::string data = dataNode == children.end() ? "" : dataNode->second;
    if (data.empty()) continue;
    const std::string id = attribute("id");
    if (id == kAppsActionsFeatureId) continue;
    // The self-update id may stand anywhere in the entry's id, so "beta.com.zelvo.ovd.update.v2"
    // is read as well. The reference products id has to match as a whole.
    if (id.find(kSelfUpdateFeatureId) != std::string::npos) {
      checkFeatureList(id, attribute("state"), data, facts, findings);
    } else if (id == kReferenceProductsFeatureId) {
      // The result is dropped on purpose of the loop going on: a list that is not XML leaves the
      // reply as a whole readable.
      parseReferenceProductList(data, facts, findings);
    }
  }
  return true;
}

}  // namespace services
