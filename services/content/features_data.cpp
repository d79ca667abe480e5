/*
 * Asks the feature service for its flags and keeps what the rules find in the reply.
 * fetchFeaturesData builds the request, sends it synchronously, reads the body into findings_
 * under mutex_ and then passes the highest admitted self-update version to the message gateway.
 * The accessors return copies made under the same mutex, so they can run beside a fetch.
 */
#include "services/content/features_data.h"

#include <utility>

#include "foundation/http/http_connector.h"
#include "foundation/system/os_facts.h"
#include "installer/app/application_context.h"
#include "installer/log/installer_log.h"
#include "services/analytics/wrapper_support.h"
#include "services/content/content_request.h"

namespace services {
namespace {

constexpr char kCategory[] = "FeaturesData";

}  // namespace

// A failed query counts as not translated, as does a state other than 2.
bool RunsTranslated() {
  int32_t state = 0;
  return GetProcessTranslationState(state) && state == 2;
}

FeaturesData::FeaturesData(std::function<bool()> runsTranslated)
    : runsTranslated_(std::move(runsTranslated)) {}

// Without a token the whole value is empty, not a bare "Bearer ".
std::string FeaturesData::getBearerAuthValue() {
  const std::string token = Context().userProfile().accessToken();
  return token.empty() ? "" : "Bearer " + token;
}

HTTPConnectorRequest FeaturesData::FeaturesRequest() {
  const std::string url = Context().configXml.getFeatureServiceUrl();
  HTTPConnectorRequest request = ContentRequest("GET", url);
  request.headers["x-zelvo-app-id"] = kAppId;
  request.headers["x-zelvo-app-version"] = kInstallerVersion;
  request.headers["Accept"] = "application/xml";
  AddAuthorization(request.headers, url, getBearerAuthValue(), false);
  return request;
}

FeatureFacts FeaturesData::facts() const {
  ApplicationContext& context = Context();
  FeatureFacts facts;
  facts.platformKey = runsTranslated_() ? "macarm64" : "osx10";
  OSVersion version;
  // When the OS version cannot be read, osVersion stays empty.
  if (GetCurrentOSVersion(version)) GetOSVersionStringFromOSVersion(version, facts.osVersion);
  facts.sapCode = context.configXml.getSapCode();
  facts.secondarySapCode = context.configXml.getSecondarySapCode();
  return facts;
}

bool FeaturesData::fetchFeaturesData() {
  const HTTPConnectorRequest request = FeaturesRequest();
  std::string body;
  // With no host nothing is sent, and the body stays empty and takes the failure path below.
  if (!request.host.empty()) {
    HTTPConnector connector;
    ApplyProxyCredentials(connector);
    HTTPHeaderMap headers;
    connector.SendHTTPRequest(request, headers, body);
  }
  std::string version;
  {
    std::lock_guard lock(mutex_);
    featuresResponse_ = body;
    if (body.empty()) {
      LogToInstaller(InstallerLogHook, tarvo::kLogLevelWarn, kCategory,
                     "Could not get FeaturesData data since it is empty");
      return false;
    }
    if (!ReadFeatureResponse(body, facts(), findings_)) return false;
    // Copied so that the gateway is called after the mutex is released. As findings_ outlives a
    // fetch, this is the highest version of all replies so far, and a later fetch may send the
    // same one again.
    version = findings_.highestCompatibleSelfUpdateVersion;
    if (version.empty()) return true;
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                   "Inside checkFeatureList | SelfUpdateVersion found for user: %s for feature:%s",
                   version.c_str(), findings_.selfUpdateFeatureId.c_str());
  }
  Context().messageGateway().setSelfUpdateVersion(version);
  return true;
}

std::vector<std::string> FeaturesData::referenceProducts() {
  std::lock_guard lock(mutex_);
  return findings_.refProductList;
}

FeatureFindings FeaturesData::findings() const {
  std::lock_guard lock(mutex_);
  return findings_;
}

}  // namespace services
