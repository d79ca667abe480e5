/*
 * Answers the sign-in requests of the emulator, with everything that outlives one request kept
 * behind state_. TokenService trades a grant for tokens, and IdentityApiService picks a handler by
 * path for the profile, token revocation, jump links, organisations and sign-out. Signing in a
 * device takes two posts to TokenService: the first trades a code for a device token, the second
 * trades that token, with the same device id, for the tokens themselves. A jump link also takes
 * two steps, as JumpToken stores the redirect address under an id and Jump later redeems that id.
 */
#include "emulator/identity_service.h"

#include <strings.h>

#include "emulator/page_html.h"
#include "emulator/service_paths.h"
#include "emulator/web_text.h"

namespace emulator {
namespace {

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  return strncasecmp(text.c_str(), prefix, strlen(prefix)) == 0;
}

bool IsWebAddress(const std::string& text) {
  return StartsWithNoCase(text, "http://") || StartsWithNoCase(text, "https://");
}

// The redirect address of a jump-token request, whose callers escape it once or twice: a value
// that still reads as an escaped web address after the form's own decoding is decoded again.
std::string DecodeRedirect(const std::string& value) {
  if (!StartsWithNoCase(value, "http%3A") && !StartsWithNoCase(value, "https%3A")) return value;
  return Field(ParseForm("v=" + value), "v");
}

Reply InvalidToken() { return OAuthError(401, "invalid_token", "the bearer token is not valid"); }

}  // namespace

Reply TokenService::Answer(const RecordedRequest& request, const ServerInfo&) {
  if (request.method != "POST") return MethodNotAllowed("POST");
  const FormFields form = ParseForm(request.body);
  const std::string grant = Field(form, "grant_type");
  const std::string clientId = Field(form, "client_id");
  if (grant.empty() || clientId.empty()) {
    return OAuthError(400, "invalid_request", "grant_type and client_id are required");
  }
  // Runs before the grant is looked at, so each branch below works for a client that has passed.
  // An unknown grant from a refused client is therefore answered with invalid_client, not
  // unsupported_grant_type.
  if (!state_->CheckClient(clientId, Field(form, "client_secret"))) {
    return OAuthError(400, "invalid_client");
  }
  if (grant == "refresh_token") {
    std::string deviceToken;
    // Fills in the device token that the refresh token belongs to, which is handed on below so
    // that the renewed tokens are issued for the same one.
    if (!state_->RedeemRefreshToken(Field(form, "refresh_token"), clientId, deviceToken)) {
      return OAuthError(400, "invalid_grant", "the refresh token is not valid");
    }
    return JsonReply(200, state_->IssueTokens(clientId, deviceToken));
  }
  if (grant == "device") {
    const std::string deviceToken = Field(form, "device_token");
    const std::string deviceId = Field(form, "device_id");
    if (deviceToken.empty() || deviceId.empty()) {
      return OAuthError(400, "invalid_request", "device_token and device_id are required");
    }
    // A refused device token signs the user out on the device: the answer names it so.
    switch (state_->CheckDeviceToken(deviceToken, deviceId)) {
      case IdentityState::DeviceTokenCheck::kUnknown:
        return OAuthError(400, "access_denied", "the device token is not valid");
      case IdentityState::DeviceTokenCheck::kOtherDevice:
        return OAuthError(400, "access_denied", "the device token belongs to another device");
      case IdentityState::DeviceTokenCheck::kValid:
        break;
    }
    return JsonReply(200, state_->IssueTokens(clientId, deviceToken));
  }
  if (grant == "authorization_code") {
    std::string deviceId;
    // The device of the code is not compared in this grant; only bearer_authorization_code_device
    // does that.
    if (!state_->RedeemCode(Field(form, "code"), clientId, deviceId)) {
      return OAuthError(400, "invalid_grant", "the code is not valid");
    }
    return JsonReply(200, state_->IssueTokens(clientId, ""));
  }
  if (grant == "bearer_authorization_code_device") {
    const std::string deviceId = Field(form, "device_id");
    // Checked before the code is redeemed, so that a request without a device id leaves the code
    // untouched.
    if (deviceId.empty()) return OAuthError(400, "invalid_request", "device_id is required");
    std::string codeDevice;
    if (!state_->RedeemCode(Field(form, "code"), clientId, codeDevice)) {
      return OAuthError(400, "invalid_grant", "the code is not valid");
    }
    // A code that names no device may be used with whichever device_id is sent. One issued to "d1"
    // but sent with "d2" is refused, and by then it has already been redeemed.
    if (!codeDevice.empty() && codeDevice != deviceId) {
      return OAuthError(400, "access_denied", "the code was issued to another device");
    }
    Json::Value answer(Json::objectValue);
    // This answer holds the device token alone; the client gets its other tokens by posting this
    // one with the "device" grant.
    answer["device_token"] = state_->IssueDeviceToken(deviceId, clientId);
    return JsonReply(200, answer);
  }
  return OAuthError(400, "unsupported_grant_type");
}

// Each path takes exactly one method, and another one gets 405 with that method in "Allow". HEAD
// counts as another method too, even where GET is taken.
Reply IdentityApiService::Answer(const RecordedRequest& request, const ServerInfo& server) {
  const bool post = request.method == "POST";
  const bool get = request.method == "GET";
  if (request.path == kProfilePath) return post ? Profile(request) : MethodNotAllowed("POST");
  if (request.path == kInvalidateTokenPath) {
    return post ? InvalidateToken(request) : MethodNotAllowed("POST");
  }
  if (request.path == kJumpTokenPath) {
    return post ? JumpToken(request, server) : MethodNotAllowed("POST");
  }
  if (request.path == kJumpPath) return get ? Jump(request) : MethodNotAllowed("GET");
  if (request.path == kOrganizationsPath) {
    return get ? Organizations(request) : MethodNotAllowed("GET");
  }
  if (request.path == kLogoutPath) return get ? Logout(request) : MethodNotAllowed("GET");
  return StatusReply(404);
}

Reply IdentityApiService::Profile(const RecordedRequest& request) {
  // The token is read from the form body, not from an "Authorization" header.
  if (!state_->IsAccessToken(Field(ParseForm(request.body), "bearer_token"))) {
    return InvalidToken();
  }
  return JsonReply(200, state_->Profile());
}

Reply IdentityApiService::InvalidateToken(const RecordedRequest& request) {
  const FormFields form = ParseForm(request.body);
  if (!state_->IsClient(Field(form, "client_id"))) return OAuthError(400, "invalid_client");
  if (Field(form, "token_type") != "device_token") {
    return OAuthError(400, "unsupported_token_type", "token_type must be device_token");
  }
  // As OAuth services do, a token that is not known is reported as taken back.
  state_->RevokeDeviceToken(Field(form, "token"));
  // An explicit object value, so that the body is an empty JSON object; a default Json::Value
  // would be null.
  return JsonReply(200, Json::Value(Json::objectValue));
}

Reply IdentityApiService::JumpToken(const RecordedRequest& request, const ServerInfo& server) {
  const FormFields form = ParseForm(request.body);
  if (!state_->IsClient(Field(form, "client_id"))) return OAuthError(400, "invalid_client");
  if (Field(form, "target_client_id").empty()) {
    return OAuthError(400, "invalid_request", "target_client_id is required");
  }
  if (!state_->IsAccessToken(Field(form, "bearer_token"))) return InvalidToken();
  const std::string redirect = DecodeRedirect(Field(form, "target_redirect_uri"));
  // No redirect address is fine, as Jump then shows a page instead. Checking the address here
  // means that a bad one is reported to the caller that sent it, before a link exists.
  if (!redirect.empty() && !IsWebAddress(redirect)) {
    return OAuthError(400, "invalid_request", "target_redirect_uri is not a web address");
  }
  Json::Value answer(Json::objectValue);
  // Built on the address of the running server, so the link carries its actual scheme and port.
  answer["jump"] = server.baseUrl + kJumpPath + "?id=" + state_->IssueJump(redirect);
  return JsonReply(200, answer);
}

Reply IdentityApiService::Jump(const RecordedRequest& request) {
  std::string redirect;
  // The address comes from what JumpToken stored, never from this request, which supplies just the
  // id.
  if (!state_->RedeemJump(Field(QueryFields(request.target), "id"), redirect)) {
    return HtmlReply(400, MessagePage("Link expired", "This link has been used or has expired."));
  }
  // The jump only signs the user in to the target; it hands nothing on to the address.
  if (redirect.empty()) return HtmlReply(200, MessagePage("Signed in", "You are signed in."));
  return Redirect(redirect);
}

Reply IdentityApiService::Organizations(const RecordedRequest& request) {
  const FormFields query = QueryFields(request.target);
  if (!state_->IsClient(Field(query, "client_id"))) return OAuthError(400, "invalid_client");
  if (!state_->IsAccessToken(Field(query, "bearer_token"))) return InvalidToken();
  // Starts as an array, so that an account without organisations is answered with an empty list
  // and not null.
  Json::Value organizations(Json::arrayValue);
  for (const std::string& id : state_->config().account.organizationIds) {
    Json::Value organization(Json::objectValue);
    organization["orgRef"]["ident"] = id;
    // The name uses the part of the id before "@": "42@org" becomes "Organisation 42". An id
    // without "@" is used whole, since find then returns npos.
    organization["orgName"] = "Organisation " + id.substr(0, id.find('@'));
    organizations.append(organization);
  }
  return JsonReply(200, organizations);
}

// Revokes no token itself; that is the work of InvalidateToken. Failures are HTML pages, as in
// Jump, rather than the OAuth errors of the other handlers.
Reply IdentityApiService::Logout(const RecordedRequest& request) {
  const FormFields query = QueryFields(request.target);
  if (!state_->IsClient(Field(query, "client_id"))) {
    return HtmlReply(400, MessagePage("Sign-out failed", "The client is not known."));
  }
  const std::string redirect = Field(query, "redirect_uri");
  // Must come before the redirect below: the address is taken from the query, and only one that
  // state_ accepts is followed.
  if (!state_->IsInterceptAddress(redirect)) {
    return HtmlReply(400, MessagePage("Sign-out failed",
                                      "The address to return to is not allowed: " + redirect));
  }
  return Redirect(redirect);
}

}  // namespace emulator
