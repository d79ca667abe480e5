#ifndef EMULATOR_IDENTITY_SERVICE_H_
#define EMULATOR_IDENTITY_SERVICE_H_

#include <memory>

#include "emulator/identity_state.h"
#include "emulator/service.h"

namespace emulator {

// The token endpoint: form-encoded POSTs with the grants "refresh_token", "device",
// "authorization_code" and "bearer_authorization_code_device", each with a client id and
// secret pair of the configuration. Grants answer the account's tokens ("expires_in" in
// milliseconds) and rotate the refresh token; the code-for-device grant answers a device
// token. Refusals are 400 with {"error": ...}: "invalid_client", "invalid_request",
// "unsupported_grant_type", "invalid_grant" (an unknown, used or revoked refresh token or
// code), "access_denied" (a device token unknown, revoked or of another device).
class TokenService : public Service {
 public:
  explicit TokenService(std::shared_ptr<IdentityState> state) : state_(std::move(state)) {}
  Reply Answer(const RecordedRequest& request, const ServerInfo& server) override;

 private:
  std::shared_ptr<IdentityState> state_;
};

// The identity service's other calls: the profile, the token invalidation, the jump token and
// the page its jump address leads to, the organisations and the logout address.
class IdentityApiService : public Service {
 public:
  explicit IdentityApiService(std::shared_ptr<IdentityState> state) : state_(std::move(state)) {}
  Reply Answer(const RecordedRequest& request, const ServerInfo& server) override;

 private:
  Reply Profile(const RecordedRequest& request);
  Reply InvalidateToken(const RecordedRequest& request);
  Reply JumpToken(const RecordedRequest& request, const ServerInfo& server);
  Reply Jump(const RecordedRequest& request);
  Reply Organizations(const RecordedRequest& request);
  Reply Logout(const RecordedRequest& request);

  std::shared_ptr<IdentityState> state_;
};

}  // namespace emulator

#endif  // EMULATOR_IDENTITY_SERVICE_H_
