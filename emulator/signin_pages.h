#ifndef EMULATOR_SIGNIN_PAGES_H_
#define EMULATOR_SIGNIN_PAGES_H_

#include <memory>

#include "emulator/identity_state.h"
#include "emulator/service.h"

namespace emulator {

// The sign-in web flow. GET of the authorize address (client_id, response_type "device" with
// device_id, or "code"; redirect_uri, when given, the configured intercept address) shows a
// form for the account; its POST with the right credentials ends as the sign-in's scripted
// outcome says: a 302 to the redirect address with "?device_token=" (or "?code="), or with
// "?error=", or to intercept + "/type3?redirect_uri=" naming the organisation page (whose own
// form ends at intercept + "/?device_token="), or to intercept + "/delegation_start" with the
// two delegation pages of a social sign-in, which end at "/delegation_end" (whose page then
// hands out the device token) or "/delegation_error". A client or redirect address that is
// not accepted gets a 400 page and no redirect.
class SignInPages : public Service {
 public:
  explicit SignInPages(std::shared_ptr<IdentityState> state) : state_(std::move(state)) {}
  Reply Answer(const RecordedRequest& request, const ServerInfo& server) override;

 private:
  Reply ShowSignIn(const RecordedRequest& request);
  Reply SignIn(const RecordedRequest& request, const ServerInfo& server);
  Reply Finish(const RecordedRequest& request);
  Reply OrganizationSignIn(const RecordedRequest& request);
  // The redirect that gives the session's device token or code, ending the session.
  Reply Complete(const std::string& sessionId, const SignInSession& session,
                 const std::string& redirect);

  std::shared_ptr<IdentityState> state_;
};

}  // namespace emulator

#endif  // EMULATOR_SIGNIN_PAGES_H_
