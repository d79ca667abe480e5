#ifndef EMULATOR_IDENTITY_STATE_H_
#define EMULATOR_IDENTITY_STATE_H_

#include <json/value.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "emulator/http_exchange.h"
#include "emulator/services_config.h"

namespace emulator {

// A sign-in begun at the sign-in page, until it hands out its device token or code.
struct SignInSession {
  std::string clientId;
  std::string deviceId;
  std::string responseType;  // "device" or "code"
  std::string redirectUri;   // the intercept address as the request named it
  bool signedIn = false;     // a social sign-in of it has succeeded
};

enum class DelegationKind {
  kWebSso,  // web single sign-on: the internal page ends at the redirect address with a code
  kSocial,  // a social sign-in of a sign-in session: ends with "/delegation_end"
};

enum class DelegationState { kPending, kSignedIn, kFailed };

// A sign-in in the external browser whose internal page waits for it.
struct DelegationSession {
  DelegationKind kind = DelegationKind::kWebSso;
  std::string clientId;
  std::string redirectUri;    // kWebSso: where the internal page ends
  std::string signInSession;  // kSocial: the sign-in it belongs to
  bool failsAtSignIn = false;  // kSocial: the external sign-in ends in "/delegation_error"
  DelegationState state = DelegationState::kPending;
  std::string error;  // kFailed, kWebSso: the error the redirect carries
};

// What the identity service has issued, and the sign-ins under way. Tokens, codes and session
// ids are random; tokens are three dot-separated Base64 parts, the middle one a JSON object.
// Thread-safe: every method may run on any server thread.
class IdentityState {
 public:
  explicit IdentityState(ServicesConfiguration config);

  // Fixed for the life of the state.
  const ServicesConfiguration& config() const { return config_; }
  bool IsClient(const std::string& id) const;
  bool CheckClient(const std::string& id, const std::string& secret) const;
  bool CheckCredentials(const std::string& email, const std::string& password) const;
  // The intercept address, once with and once without its trailing "/", is the only
  // redirect address accepted.
  bool IsInterceptAddress(const std::string& address) const;

  // The outcome of the next sign-in with the right credentials (counted from 1).
  ScriptedSignIn NextSignInOutcome();
  void ScriptSignIn(size_t number, ScriptedSignIn outcome);

  std::string StartSignIn(SignInSession session);
  std::optional<SignInSession> FindSignIn(const std::string& id) const;
  // False when the session had ended already: only one caller ends it.
  bool EndSignIn(const std::string& id);

  std::string StartDelegation(DelegationSession session);
  std::optional<DelegationSession> FindDelegation(const std::string& id) const;
  // The external sign-in's end; false when the session is unknown or no longer waiting. A
  // social sign-in that succeeds marks its sign-in session signed in.
  bool SettleDelegation(const std::string& id, DelegationState state, const std::string& error);
  bool EndDelegation(const std::string& id);

  // A device token of the account for that device and client.
  std::string IssueDeviceToken(const std::string& deviceId, const std::string& clientId);
  enum class DeviceTokenCheck { kValid, kUnknown, kOtherDevice };
  DeviceTokenCheck CheckDeviceToken(const std::string& token, const std::string& deviceId) const;
  // Takes back the device token and everything issued from it.
  void RevokeDeviceToken(const std::string& token);

  // A token answer of the account for the client: access and refresh tokens, "expires_in" in
  // milliseconds and the account's profile members. The refresh token belongs to
  // `deviceToken` ("" for none).
  Json::Value IssueTokens(const std::string& clientId, const std::string& deviceToken);
  // Uses up a refresh token of that client (each works once: every grant rotates it) and
  // gives its device token; false for a token unknown, used, revoked or another client's.
  bool RedeemRefreshToken(const std::string& token, const std::string& clientId,
                          std::string& deviceToken);

  // A one-time authorization code for the client (and device, when known).
  std::string IssueCode(const std::string& clientId, const std::string& deviceId);
  bool RedeemCode(const std::string& code, const std::string& clientId, std::string& deviceId);

  // An access token issued, not expired and not revoked.
  bool IsAccessToken(const std::string& token) const;

  // A one-time jump address id leading to `redirect`.
  std::string IssueJump(const std::string& redirect);
  bool RedeemJump(const std::string& id, std::string& redirect);

  // The account's profile members, as the token answers and the profile carry them.
  Json::Value Profile() const;

 private:
  struct DeviceToken {
    std::string deviceId;
    bool revoked = false;
  };
  struct RefreshToken {
    std::string clientId;
    std::string deviceToken;
    bool used = false;
  };
  struct AccessToken {
    std::string deviceToken;
    int64_t expiresAtMs = 0;
  };
  struct Code {
    std::string clientId;
    std::string deviceId;
  };

  std::string MakeToken(const char* type, Json::Value claims);

  const ServicesConfiguration config_;
  const std::string signingKey_;

  mutable std::mutex mutex_;
  size_t signIns_ = 0;
  std::map<size_t, ScriptedSignIn> scriptedSignIns_;
  std::map<std::string, SignInSession> signInSessions_;
  std::map<std::string, DelegationSession> delegations_;
  std::map<std::string, DeviceToken> deviceTokens_;
  std::map<std::string, RefreshToken> refreshTokens_;
  std::map<std::string, AccessToken> accessTokens_;
  std::map<std::string, Code> codes_;
  std::map<std::string, std::string> jumps_;
};

enum class BearerCheck { kNone, kValid, kInvalid };
// The request's "Authorization": none (absent, empty, or "Bearer" with no token), a valid access
// token of `state`, or anything else.
BearerCheck CheckBearer(const RecordedRequest& request, const IdentityState& state);

}  // namespace emulator

#endif  // EMULATOR_IDENTITY_STATE_H_
