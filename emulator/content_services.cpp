/*
 * Answers the catalogue and feature requests with XML built from the shared configuration, hands
 * out the configured home content, and records posted answers and logs. Where a service has them,
 * the checks run from method to client key to bearer token, and a record is added only after they
 * have all passed. Configured values are escaped on their way into XML, while the home content is
 * sent as configured.
 */
#include "emulator/content_services.h"

#include <string_view>

#include "emulator/service_paths.h"
#include "emulator/web_text.h"

namespace emulator {
namespace {

std::string CustomEntry(const std::string& key, const std::string& value) {
  return "<custom-entry key=\"" + XmlEscape(key) + "\"><value>" + XmlEscape(value) +
         "</value></custom-entry>";
}

// An optional value that is empty leaves its entry out, so a client sees it as missing and not as
// blank. There are two custom-data elements, one for the product and one for its platform, and
// translationModeEnabled belongs in the second.
std::string ProductXml(const ProductConfig& product) {
  std::string xml = "<product id=\"" + XmlEscape(product.sapCode) + "\" sapCode=\"" +
                    XmlEscape(product.sapCode) + "\" version=\"" + XmlEscape(product.version) +
                    "\"><custom-data>";
  if (!product.compatibilityCheckScript.empty()) {
    xml += CustomEntry("compatibilityCheckScript", product.compatibilityCheckScript);
  }
  if (!product.systemRequirementUrl.empty()) {
    xml += CustomEntry("systemRequirementURL", product.systemRequirementUrl);
  }
  if (!product.isVersionDisabled.empty()) {
    xml += CustomEntry("isVersionDisabled", product.isVersionDisabled);
  }
  xml += "</custom-data><platforms><platform id=\"osx10-64\"><custom-data>";
  if (!product.translationModeEnabled.empty()) {
    xml += CustomEntry("translationModeEnabled", product.translationModeEnabled);
  }
  xml += "</custom-data><languageSet bundleId=\"" + XmlEscape(product.bundleId) + "\"><locales>";
  for (const std::string& locale : product.locales) {
    xml += "<locale name=\"" + XmlEscape(locale) + "\"/>";
  }
  xml += "</locales></languageSet><systemCompatibility><operatingSystem>";
  for (const std::string& range : product.osRanges) xml += "<range>" + XmlEscape(range) + "</range>";
  return xml + "</operatingSystem></systemCompatibility></platform></platforms></product>";
}

// The context named in the path after `prefix` + "/", followed by `suffix`; "" when the path
// has another form.
std::string ContextOf(const std::string& path, std::string_view prefix, std::string_view suffix) {
  // With the suffix "/answers", a path of the prefix and "/first-run/answers" leaves "/first-run"
  // as the rest, which gives "first-run".
  if (!path.starts_with(prefix) || !path.ends_with(suffix)) return "";
  std::string_view rest(path);
  rest.remove_prefix(prefix.size());
  rest.remove_suffix(suffix.size());
  // The shortest valid rest is a slash and one character. A second slash, as in "/a/b", would make
  // two segments, which is no context.
  if (rest.size() < 2 || rest.front() != '/' || rest.find('/', 1) != std::string_view::npos) {
    return "";
  }
  return std::string(rest.substr(1));
}

}  // namespace

Reply CatalogueService::Answer(const RecordedRequest& request, const ServerInfo&) {
  if (request.method != "GET") return MethodNotAllowed("GET");
  const std::string sapCode = Field(QueryFields(request.target), "sapCode");
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>)"
                    "\n<channels><channel name=\"ovm\"><products>";
  for (const ProductConfig& product : state_->config().products) {
    // Without a sapCode in the query each product passes. A code that no product has still gets
    // 200, with an empty list.
    if (sapCode.empty() || product.sapCode == sapCode) xml += ProductXml(product);
  }
  return XmlReply(200, xml + "</products></channel></channels>\n");
}

Reply FeatureService::Answer(const RecordedRequest& request, const ServerInfo&) {
  if (request.method != "GET") return MethodNotAllowed("GET");
  // Only an invalid token is refused; a request without one is answered.
  if (CheckBearer(request, *state_) == BearerCheck::kInvalid) {
    return OAuthError(401, "invalid_token", "the bearer token is not valid");
  }
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>)"
                    "\n<feature-response>";
  for (const FeatureConfig& feature : state_->config().features) {
    xml += "<feature-entry id=\"" + XmlEscape(feature.id) + "\" state=\"" +
           XmlEscape(feature.state) + "\"><data>" + XmlEscape(feature.data) +
           "</data></feature-entry>";
  }
  return XmlReply(200, xml + "</feature-response>\n");
}

Reply HomeContentService::Answer(const RecordedRequest& request, const ServerInfo&) {
  // The path is tried against all three forms. The one that is not empty selects the route and
  // holds the context, so later steps need no other marker.
  const std::string onboarding = ContextOf(request.path, kOnboardingPrefix, "");
  const std::string questionnaire = ContextOf(request.path, kQuestionnairePrefix, "");
  const std::string answers = ContextOf(request.path, kAnswersPrefix, "/answers");
  if (onboarding.empty() && questionnaire.empty() && answers.empty()) return StatusReply(404);
  // The allowed method depends on the route, so it is checked after the path: an unknown path gets
  // 404, and a known one with the wrong method gets 405 naming the right one.
  const std::string method = answers.empty() ? "GET" : "POST";
  if (request.method != method) return MethodNotAllowed(method);
  if (!state_->IsClient(request.Header("x-api-key"))) {
    return JsonReply(403, Json::Value("the x-api-key is not known"));
  }
  if (CheckBearer(request, *state_) == BearerCheck::kInvalid) {
    return OAuthError(401, "invalid_token", "the bearer token is not valid");
  }
  if (!answers.empty()) {
    // Only emptiness is checked; the body is not parsed, and is recorded just as it came.
    if (request.body.empty()) return StatusReply(400, "no answers were posted\n");
    records_->AddAnswers({answers, request.body});
    // The explicit object type makes the reply {}, where a default Json::Value would be null.
    return JsonReply(200, Json::Value(Json::objectValue));
  }
  const ServicesConfiguration& config = state_->config();
  Reply reply;
  reply.headers = {{"Content-Type", "application/json"}};
  // Posted answers have returned by now, so an empty `onboarding` means the questionnaire. The
  // context's name plays no part in the choice: every context gets the same content.
  reply.body = ReplyBody::Text(onboarding.empty() ? config.questionnaireContent
                                                  : config.onboardingContent);
  return reply;
}

Reply LogUploadService::Answer(const RecordedRequest& request, const ServerInfo&) {
  if (request.method != "POST") return MethodNotAllowed("POST");
  const std::string clientId = request.Header("X-Api-Key");
  if (!state_->IsClient(clientId)) return JsonReply(403, Json::Value("the X-Api-Key is not known"));
  // Stricter than the other services here: anything but a valid token is refused, a missing one
  // included.
  if (CheckBearer(request, *state_) != BearerCheck::kValid) {
    return OAuthError(401, "invalid_token", "a valid bearer token is required");
  }
  // The limit itself is still accepted: with a limit of 100, a body of 100 bytes is taken and one
  // of 101 gets 413. A caller without a known key or token is turned away before the size is
  // looked at.
  if (request.body.size() > state_->config().logUploadLimitBytes) {
    return StatusReply(413, "the log file is larger than this service takes\n");
  }
  records_->AddUploadedLog({clientId, request.body});
  return JsonReply(200, Json::Value(Json::objectValue));
}

}  // namespace emulator
