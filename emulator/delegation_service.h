#ifndef EMULATOR_DELEGATION_SERVICE_H_
#define EMULATOR_DELEGATION_SERVICE_H_

#include <memory>

#include "emulator/identity_state.h"
#include "emulator/service.h"

namespace emulator {

// The web single-sign-on delegation service. GET of the URLs address (client_id of the
// configuration, redirect_uri the intercept address) answers {"internal_url", "external_url"}:
// the internal page reloads itself every second until the external page, where the user signs
// in, is done, and then goes to the redirect address with "?code=" (or "?error=" when the
// sign-in was scripted to fail). The same two pages carry a social sign-in of the sign-in
// flow, whose internal page ends at intercept + "/delegation_end" or "/delegation_error".
class DelegationService : public Service {
 public:
  explicit DelegationService(std::shared_ptr<IdentityState> state) : state_(std::move(state)) {}
  Reply Answer(const RecordedRequest& request, const ServerInfo& server) override;

 private:
  Reply Urls(const RecordedRequest& request, const ServerInfo& server);
  Reply Internal(const RecordedRequest& request, const ServerInfo& server);
  Reply External(const RecordedRequest& request);

  std::shared_ptr<IdentityState> state_;
};

}  // namespace emulator

#endif  // EMULATOR_DELEGATION_SERVICE_H_
