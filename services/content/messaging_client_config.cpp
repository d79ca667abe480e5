/*
 * Collects the settings of the page's messaging client into one JSON object and writes it out as
 * text. The object is built in the constructor from the context and is const afterwards, so
 * locale, environment and token have to be in place before construction.
 */
#include "services/content/messaging_client_config.h"

#include "foundation/text/json_members.h"
#include "installer/app/application_context.h"
#include "services/analytics/wrapper_support.h"
#include "services/content/content_request.h"
#include "services/content/features_data.h"

namespace services {
namespace {

Json::Value BuildConfig() {
  ApplicationContext& context = Context();
  const std::string& locale = context.locale;
  Json::Value config(Json::objectValue);
  config["appid"] = kAppId;
  config["appver"] = kInstallerVersion;
  config["language"] = locale.substr(0, 2);
  // "en_US" gives "en" and "US", and "de" gives an empty region. The size check matters because
  // substr throws when the start lies beyond the end.
  config["region"] = locale.size() > 3 ? locale.substr(3, 2) : "";
  config["clientId"] = kClientId;
  config["accessToken"] = FeaturesData::getBearerAuthValue();
  config["cookiesEnabled"] = "true";
  config["appType"] = "desktop";
  if (context.configXml.isStage()) config["env"] = "stage";
  return config;
}

}  // namespace

MessagingClientConfig::MessagingClientConfig() : config_(BuildConfig()) {}

std::string MessagingClientConfig::getConfigString() {
  return json_members::WriteCompactJson(config_) + "\n";
}

}  // namespace services
