// The profile reading of the user profile: the values of a profile reply and the user's
// organisations.
#include <json/json.h>

#include "foundation/text/json_members.h"
#include "installer/log/installer_log.h"
#include "signin/user_profile.h"
#include "signin/user_profile_http.h"

namespace signin {
namespace {

constexpr char kCategory[] = "UserProfile";
constexpr char kOrgIdsMember[] = "nevAppendedOrgIds";

// Walks an organisations reply: the ids are the "ident" texts inside the "orgRef" object of the
// root object, or of each object element of the root array (arrays within arrays count as
// root arrays). Member paths and names compare exactly.
void collectOrganizationIds(const Json::Value& value, const std::string& path, std::string& text,
                            std::vector<std::string>& ids) {
  if (value.isNull()) {
    text.clear();
  } else if (value.isString()) {
    text = value.asString();
  } else if (value.isArray()) {
    for (const Json::Value& element : value) {
      std::string ignored;
      collectOrganizationIds(element, "", ignored, ids);
    }
  } else if (value.isObject()) {
    for (const std::string& name : value.getMemberNames()) {
      const std::string memberPath = path + "." + name;
      if (memberPath == ".orgRef") {
        collectOrganizationIds(value[name], memberPath, text, ids);
      } else if (memberPath == ".orgRef.ident") {
        std::string ident;
        collectOrganizationIds(value[name], memberPath, ident, ids);
        ids.push_back(ident);
      }
    }
  }
}

bool parseTESKOrganizationsAPIResponse(const std::string& reply, std::vector<std::string>& ids) {
  Json::Value root;
  if (!json_members::ParseJson(reply, root)) {
    LogToInstaller(InstallerLogHook, tarvo::kLogLevelInfo, kCategory,
                   "parseTESKOrganizationsAPIResponse: Not able to parse json payload");
    return false;
  }
  std::string text;
  collectOrganizationIds(root, "", text, ids);
  return true;
}

// The user GUID of a user id: everything before its last "@", or the whole id without one.
std::string GuidOfUserId(const std::string& userId) {
  const size_t at = userId.rfind('@');
  return at == std::string::npos ? userId : userId.substr(0, at);
}

// A member that is missing, null or empty (an empty text, array or object).
bool IsEmptyMember(const Json::Value* member) {
  return member == nullptr || member->isNull() ||
         (member->isString() && member->asString().empty()) ||
         ((member->isArray() || member->isObject()) && member->empty());
}

}  // namespace

void UserProfile::parseUserProfile(const std::string& profile) {
  if (profile.empty()) return;
  update([&profile](Values& v) { v.profileJson = profile; });
  Json::Value root;
  // The library hands over a JSON object; anything else leaves the values as they are.
  if (!json_members::ParseJson(profile, root) || !root.isObject()) return;

  const std::string userId = json_members::MemberText(root, "userId");
  update([&root, &userId](Values& v) {
    v.userId = userId;
    v.email = json_members::MemberText(root, "email");
    v.countryCode = json_members::MemberText(root, "countryCode");
    v.accountType = json_members::MemberText(root, "account_type");
    v.userGuid = GuidOfUserId(userId);
    v.accessToken = json_members::MemberText(root, "access_token");
  });
  if (!IsEmptyMember(json_members::FindMember(root, kOrgIdsMember))) return;

  fetchOrganizations();
  const std::vector<std::string> ids = read([](const Values& v) { return v.organizationIds; });
  std::string joined;
  Json::Value appended(Json::nullValue);
  for (size_t i = 0; i < ids.size(); ++i) {
    appended.append(ids[i]);
    joined += (i == 0 ? "" : ",") + ids[i];
  }
  root[kOrgIdsMember] = appended;

  std::string level;
  std::string code;
  const Json::Value* accounts = json_members::FindMember(root, "serviceAccounts");
  const bool hasAccount = accounts != nullptr && accounts->isArray() && !accounts->empty();
  if (hasAccount) {
    level = json_members::MemberText((*accounts)[0], "serviceLevel");
    code = json_members::MemberText((*accounts)[0], "serviceCode");
  }
  const std::string written = json_members::WriteCompactJson(root);
  update([&](Values& v) {
    v.orgIds = joined;
    if (hasAccount) {
      v.serviceLevel = level;
      v.serviceCode = code;
    }
    v.profileJson = written;
  });
}

void UserProfile::fetchOrganizations() {
  const bool known =
      read([](const Values& v) { return v.organizationsFetched || !v.organizationIds.empty(); });
  if (known) return;
  const UserProfileSettings settings = read([](const Values& v) { return v.settings; });
  const std::string& client = settings.organizationsClientId;
  ServiceRequest request;
  request.baseUrl = settings.identityServiceUrl;
  request.path = "/tesk/organizations/v2?client_id=" + Escaped(client) +
                 "&bearer_token=" + Escaped(accessToken());
  request.headers = {{"X-TESK-ClientId", client}};
  request.method = "GET";
  request.timeoutSeconds = 80;
  request.carriesSecret = true;
  std::string reply;
  if (SendServiceRequest(request, reply) != 0) return;
  std::vector<std::string> ids;
  parseTESKOrganizationsAPIResponse(reply, ids);
  update([&ids](Values& v) {
    v.organizationsFetched = true;
    v.organizationIds = std::move(ids);
    v.orgIds.clear();
  });
}

}  // namespace signin
