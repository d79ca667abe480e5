#ifndef IDENTITY_CORE_NU_SECURE_PROFILE_FETCHER_H_
#define IDENTITY_CORE_NU_SECURE_PROFILE_FETCHER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "identity/core/identity_mgt_system_connector.h"
#include "identity/core/kor_records.h"
#include "identity/core/kor_status_code.h"
#include "identity/core/user_principal_manager.h"

namespace zelvo::kor::internal {

// The answer to one profile request: a status, the profile's state (9 for a failure, 4 for a
// signed-in user), a workflow description to show instead (or empty) and the profile.
struct ProfileFetchResult {
  KorStatusCode status = KorStatusCode::kSuccess;
  int32_t profileStatus = 0;
  std::string workflow;
  KorProfile profile;
};

// What the routing works with, built once per fetcher.
struct ProfileFetcherDependencies {
  std::unique_ptr<IUserPrincipalMgr> principalManager;
  std::unique_ptr<IdentityMgtSystemConnector> connector;
};

// Which last workflow the application reports, by the workflow result's id.
enum WorkflowTrigger : int32_t {
  kTriggerSignOutUser = 0,
  kTriggerSignOutUserWithoutConfirmation = 1,
  kTriggerSignInUser = 2,
  kTriggerDeviceTokenRemoved = 3,
  kTriggerDeviceTokenInvalidated = 4,
  kTriggerDeviceTokenChanged = 5,
  kTriggerDeviceTokenAdded = 6,
  kTriggerNone = 7,  // any other id, or no result
};

WorkflowTrigger GetWorkflowTrigger(const WorkflowResult* result);

class INUSecureProfileFetcher {
 public:
  virtual ~INUSecureProfileFetcher() = default;
  virtual ProfileFetcherDependencies& GetDependencies() = 0;
  virtual std::unique_ptr<ProfileFetchResult> GetUnauthenticatedProfile(
      std::unique_ptr<WorkflowResult> pending) = 0;
  virtual std::unique_ptr<ProfileFetchResult> GetAuthenticatedProfile(
      std::unique_ptr<WorkflowResult> pending) = 0;
  virtual std::unique_ptr<ProfileFetchResult> GetDeviceTokenAndProfile(
      std::unique_ptr<WorkflowResult> pending, int32_t& sequenceNumber) = 0;
};

// The sign-in routing of one profile request: is a user signed in on this machine, and if so
// the profile from a token exchange of the stored device token; if not, the sign-in workflow.
// A device token the identity service refuses signs the user out here before anything else.
// Lives for one request. Thread safety: one thread; what it shares (session store, token
// caches, keychain) guards itself.
class NUSecureProfileFetcher : public INUSecureProfileFetcher {
 public:
  // The configured client's connector and the principal store.
  NUSecureProfileFetcher();
  explicit NUSecureProfileFetcher(std::unique_ptr<ProfileFetcherDependencies> dependencies);
  ~NUSecureProfileFetcher() override;

  ProfileFetcherDependencies& GetDependencies() override { return *dependencies_; }
  // The embedded-browser sign-in workflow, built here without a request: status 401 with
  // profile status 0, or 231 with 9 when it cannot be made.
  std::unique_ptr<ProfileFetchResult> GetUnauthenticatedProfile(
      std::unique_ptr<WorkflowResult> pending) override;
  // For a session that already knows its device token; a cached access token spares the
  // request.
  std::unique_ptr<ProfileFetchResult> GetAuthenticatedProfile(
      std::unique_ptr<WorkflowResult> pending) override;
  // The first request of a session: the stored principal decides.
  std::unique_ptr<ProfileFetchResult> GetDeviceTokenAndProfile(
      std::unique_ptr<WorkflowResult> pending, int32_t& sequenceNumber) override;

  // The connector's exchange of the device token; on a refusal (3, 34) the user is signed out
  // on this machine. The connector's status.
  TESKConnectorStatus ExchangeDeviceTokenForTokenResponse(const std::string& deviceToken,
                                                          const std::string& identifier,
                                                          TESKTokenResponse& response,
                                                          std::string& workflow);

 private:
  // Where the paths without a usable principal end: optionally signed out first, then the
  // sign-in workflow (or 220 when a numbered request did not ask for a sign-in).
  std::unique_ptr<ProfileFetchResult> HandBackToSignIn(const char* reason, bool cleanUp,
                                                       std::unique_ptr<WorkflowResult> pending,
                                                       int32_t sequenceNumber);
  // The profile of a signed-in user from the token response.
  static std::unique_ptr<ProfileFetchResult> SignedIn(const TESKTokenResponse& response);
  // The token response kept with the cached access token of `deviceToken`; false when the
  // cache has none.
  bool CachedTokenResponse(const std::string& deviceToken, TESKTokenResponse& response);

  const std::unique_ptr<ProfileFetcherDependencies> dependencies_;
};

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_CORE_NU_SECURE_PROFILE_FETCHER_H_
