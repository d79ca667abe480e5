/*
 * Keeps in memory what has been issued for the one configured account and decides whether
 * something handed back is still good. Access and refresh tokens remember the device token they
 * came from, which is how revoking it reaches them. Tokens are signed, but the checks here go by
 * looking them up in the maps, so a token is good only in the state that issued it. One mutex
 * guards the maps and the sign-in counter, while the configuration and signing key are const and
 * read without it. The mutex is not recursive: a method holding it must not call another that
 * locks.
 */
#include "emulator/identity_state.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>
#include <utility>

#include "emulator/web_text.h"

namespace emulator {
namespace {

// This is the wall clock, not a steady one, so changing the system time also shifts when access
// tokens expire.
int64_t SystemMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Compared in constant time, as a service compares secrets.
bool SameSecret(const std::string& a, const std::string& b) {
  // The sizes must be compared first, because CRYPTO_memcmp reads a.size() bytes from both
  // strings.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Removes one slash at most: "a/" becomes "a", "a//" becomes "a/", and an empty address stays
// empty.
std::string WithoutTrailingSlash(std::string address) {
  if (address.ends_with('/')) address.pop_back();
  return address;
}

}  // namespace

// Members are initialised in the order of their declaration, so config_ is ready when its signIns
// are copied. Reading the parameter there instead would find it moved from.
IdentityState::IdentityState(ServicesConfiguration config)
    : config_(std::move(config)),
      signingKey_(RandomToken(32)),
      scriptedSignIns_(config_.signIns) {}

// The lookup needs somewhere to put the secret; only its result matters here.
bool IdentityState::IsClient(const std::string& id) const {
  std::string secret;
  return FindClientSecret(config_, id, secret);
}

// An unknown id ends the check before the comparison, so the empty `expected` is never compared.
bool IdentityState::CheckClient(const std::string& id, const std::string& secret) const {
  std::string expected;
  return FindClientSecret(config_, id, expected) && SameSecret(expected, secret);
}

bool IdentityState::CheckCredentials(const std::string& email, const std::string& password) const {
  // E-mail addresses are compared without letter case, as sign-in pages do.
  const std::string& known = config_.account.email;
  // Equal length is settled first, which lets the loop index both strings with one counter; it
  // stops at the first difference. The casts matter because tolower is undefined for negative char
  // values. The password, unlike the address, must match in letter case.
  bool sameEmail = email.size() == known.size();
  for (size_t i = 0; sameEmail && i < email.size(); ++i) {
    sameEmail = std::tolower(static_cast<unsigned char>(email[i])) ==
                std::tolower(static_cast<unsigned char>(known[i]));
  }
  return sameEmail && SameSecret(password, config_.account.password);
}

bool IdentityState::IsInterceptAddress(const std::string& address) const {
  return !address.empty() &&
         WithoutTrailingSlash(address) == WithoutTrailingSlash(config_.interceptUrl);
}

// The counter goes up before the lookup, so the first call finds the outcome scripted under 1. A
// number without a script gets a default ScriptedSignIn.
ScriptedSignIn IdentityState::NextSignInOutcome() {
  std::lock_guard lock(mutex_);
  const auto found = scriptedSignIns_.find(++signIns_);
  return found == scriptedSignIns_.end() ? ScriptedSignIn{} : found->second;
}

// Scripting the same number again replaces the outcome. A number the counter has already passed is
// never looked up again.
void IdentityState::ScriptSignIn(size_t number, ScriptedSignIn outcome) {
  std::lock_guard lock(mutex_);
  scriptedSignIns_[number] = std::move(outcome);
}

std::string IdentityState::StartSignIn(SignInSession session) {
  std::string id = RandomToken(18);
  std::lock_guard lock(mutex_);
  signInSessions_.emplace(id, std::move(session));
  return id;
}

// Gives a copy, so the caller can read it after the lock is gone, even if another thread ends the
// session. Changes to the copy do not reach the stored session.
std::optional<SignInSession> IdentityState::FindSignIn(const std::string& id) const {
  std::lock_guard lock(mutex_);
  const auto found = signInSessions_.find(id);
  if (found == signInSessions_.end()) return std::nullopt;
  return found->second;
}

// Of several threads ending the same session, one sees erase return 1 and the others 0, so the
// result can decide who hands out the token or code.
bool IdentityState::EndSignIn(const std::string& id) {
  std::lock_guard lock(mutex_);
  return signInSessions_.erase(id) == 1;
}

std::string IdentityState::StartDelegation(DelegationSession session) {
  std::string id = RandomToken(18);
  std::lock_guard lock(mutex_);
  delegations_.emplace(id, std::move(session));
  return id;
}

std::optional<DelegationSession> IdentityState::FindDelegation(const std::string& id) const {
  std::lock_guard lock(mutex_);
  const auto found = delegations_.find(id);
  if (found == delegations_.end()) return std::nullopt;
  return found->second;
}

// The first outcome stands: once the state has left kPending, later calls change nothing and
// return false.
bool IdentityState::SettleDelegation(const std::string& id, DelegationState state,
                                     const std::string& error) {
  std::lock_guard lock(mutex_);
  const auto found = delegations_.find(id);
  if (found == delegations_.end() || found->second.state != DelegationState::kPending) {
    return false;
  }
  found->second.state = state;
  found->second.error = error;
  // Both maps change under one lock, so no reader sees the delegation settled and its sign-in
  // still unmarked. If that sign-in has ended meanwhile, nothing is marked, yet the call still
  // returns true.
  if (found->second.kind == DelegationKind::kSocial && state == DelegationState::kSignedIn) {
    const auto signIn = signInSessions_.find(found->second.signInSession);
    if (signIn != signInSessions_.end()) signIn->second.signedIn = true;
  }
  return true;
}

bool IdentityState::EndDelegation(const std::string& id) {
  std::lock_guard lock(mutex_);
  return delegations_.erase(id) == 1;
}

// Takes no lock, so callers run it before they lock. The claims arrive by value, which keeps the
// three members added here out of the caller's object; IssueTokens relies on that to use one
// object twice.
std::string IdentityState::MakeToken(const char* type, Json::Value claims) {
  Json::Value header(Json::objectValue);
  header["alg"] = "HS256";
  header["typ"] = "JWT";
  claims["id"] = RandomToken(12);
  claims["type"] = type;
  claims["created_at"] = std::to_string(SystemMillis());
  const std::string signedPart = Base64Url(CompactJson(header)) + "." + Base64Url(CompactJson(claims));
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int macLength = 0;
  // The signature covers the encoded header and claims with the dot between them. SHA-256 fills 32
  // bytes of the larger buffer, and macLength keeps the rest out of the token.
  HMAC(EVP_sha256(), signingKey_.data(), static_cast<int>(signingKey_.size()),
       reinterpret_cast<const unsigned char*>(signedPart.data()), signedPart.size(), mac,
       &macLength);
  return signedPart + "." +
         Base64Url(std::string_view(reinterpret_cast<const char*>(mac), macLength));
}

std::string IdentityState::IssueDeviceToken(const std::string& deviceId,
                                            const std::string& clientId) {
  Json::Value claims(Json::objectValue);
  claims["user_id"] = config_.account.userId;
  claims["device_id"] = deviceId;
  claims["client_id"] = clientId;
  std::string token = MakeToken("device_token", claims);
  std::lock_guard lock(mutex_);
  deviceTokens_[token] = DeviceToken{deviceId};
  return token;
}

// Unknown and revoked tokens get the same answer. kOtherDevice is reported only for a token that
// is still live.
IdentityState::DeviceTokenCheck IdentityState::CheckDeviceToken(const std::string& token,
                                                                const std::string& deviceId) const {
  std::lock_guard lock(mutex_);
  const auto found = deviceTokens_.find(token);
  if (found == deviceTokens_.end() || found->second.revoked) return DeviceTokenCheck::kUnknown;
  return found->second.deviceId == deviceId ? DeviceTokenCheck::kValid
                                            : DeviceTokenCheck::kOtherDevice;
}

// The device token stays in its map, marked revoked, while the tokens issued from it are erased.
// An unknown token returns early, so "" cannot sweep away the tokens that were issued without a
// device token.
void IdentityState::RevokeDeviceToken(const std::string& token) {
  std::lock_guard lock(mutex_);
  const auto found = deviceTokens_.find(token);
  if (found == deviceTokens_.end()) return;
  found->second.revoked = true;
  std::erase_if(refreshTokens_, [&](const auto& entry) { return entry.second.deviceToken == token; });
  std::erase_if(accessTokens_, [&](const auto& entry) { return entry.second.deviceToken == token; });
}

// Reads only the const configuration, so it needs no lock and IssueTokens can call it freely.
Json::Value IdentityState::Profile() const {
  const AccountConfig& account = config_.account;
  Json::Value profile(Json::objectValue);
  profile["userId"] = account.userId;
  profile["email"] = account.email;
  profile["first_name"] = account.firstName;
  profile["last_name"] = account.lastName;
  profile["displayName"] = account.displayName;
  profile["countryCode"] = account.countryCode;
  profile["account_type"] = account.accountType;
  Json::Value serviceAccount(Json::objectValue);
  serviceAccount["serviceLevel"] = account.serviceLevel;
  serviceAccount["serviceCode"] = account.serviceCode;
  profile["serviceAccounts"] = Json::Value(Json::arrayValue);
  profile["serviceAccounts"].append(serviceAccount);
  return profile;
}

Json::Value IdentityState::IssueTokens(const std::string& clientId,
                                       const std::string& deviceToken) {
  Json::Value claims(Json::objectValue);
  claims["user_id"] = config_.account.userId;
  claims["client_id"] = clientId;
  claims["expires_in"] = std::to_string(config_.tokenLifetimeMs);
  // Both tokens share their claims and still differ, since MakeToken adds the type and a fresh
  // random id. The lifetime is a string in the claims but a number in the answer.
  const std::string accessToken = MakeToken("access_token", claims);
  const std::string refreshToken = MakeToken("refresh_token", claims);
  Json::Value answer = Profile();
  answer["access_token"] = accessToken;
  answer["refresh_token"] = refreshToken;
  answer["token_type"] = "bearer";
  answer["expires_in"] = Json::UInt64(config_.tokenLifetimeMs);
  std::lock_guard lock(mutex_);
  refreshTokens_[refreshToken] = RefreshToken{clientId, deviceToken};
  // With a lifetime of 60000, a token stored at 1000 expires at 61000. The refresh token is stored
  // without an expiry.
  accessTokens_[accessToken] =
      AccessToken{deviceToken, SystemMillis() + static_cast<int64_t>(config_.tokenLifetimeMs)};
  return answer;
}

// Checking and marking happen under one lock, so two simultaneous requests cannot both redeem the
// token. A request from the wrong client does not use it up, and `deviceToken` is written only on
// success.
bool IdentityState::RedeemRefreshToken(const std::string& token, const std::string& clientId,
                                       std::string& deviceToken) {
  std::lock_guard lock(mutex_);
  const auto found = refreshTokens_.find(token);
  if (found == refreshTokens_.end() || found->second.used || found->second.clientId != clientId) {
    return false;
  }
  found->second.used = true;
  deviceToken = found->second.deviceToken;
  return true;
}

std::string IdentityState::IssueCode(const std::string& clientId, const std::string& deviceId) {
  std::string code = RandomToken(24);
  std::lock_guard lock(mutex_);
  codes_[code] = Code{clientId, deviceId};
  return code;
}

// Unlike a refresh token, a redeemed code is erased, not marked. The wrong client leaves it in
// place for the right one.
bool IdentityState::RedeemCode(const std::string& code, const std::string& clientId,
                               std::string& deviceId) {
  std::lock_guard lock(mutex_);
  const auto found = codes_.find(code);
  if (found == codes_.end() || found->second.clientId != clientId) return false;
  deviceId = found->second.deviceId;
  codes_.erase(found);
  return true;
}

bool IdentityState::IsAccessToken(const std::string& token) const {
  std::lock_guard lock(mutex_);
  const auto found = accessTokens_.find(token);
  // The comparison is strict: at the very millisecond of expiry the token is already refused.
  return found != accessTokens_.end() && SystemMillis() < found->second.expiresAtMs;
}

std::string IdentityState::IssueJump(const std::string& redirect) {
  std::string id = RandomToken(24);
  std::lock_guard lock(mutex_);
  jumps_[id] = redirect;
  return id;
}

bool IdentityState::RedeemJump(const std::string& id, std::string& redirect) {
  std::lock_guard lock(mutex_);
  const auto found = jumps_.find(id);
  if (found == jumps_.end()) return false;
  // The address is copied out before the erase, which invalidates `found`.
  redirect = found->second;
  jumps_.erase(found);
  return true;
}

BearerCheck CheckBearer(const RecordedRequest& request, const IdentityState& state) {
  // Trailing spaces are cut first, so "Bearer " with nothing after it becomes "Bearer" and counts
  // as no token, not as a wrong one.
  std::string value = request.Header("Authorization");
  while (!value.empty() && value.back() == ' ') value.pop_back();
  if (value.empty() || value == "Bearer") return BearerCheck::kNone;
  static constexpr std::string_view kScheme = "Bearer ";
  // The scheme is matched with its letter case and one space: "Basic abc" and "bearer abc" are
  // both kInvalid, not kNone.
  if (!value.starts_with(kScheme)) return BearerCheck::kInvalid;
  return state.IsAccessToken(value.substr(kScheme.size())) ? BearerCheck::kValid
                                                          : BearerCheck::kInvalid;
}

}  // namespace emulator
