#ifndef EMULATOR_SERVICE_PATHS_H_
#define EMULATOR_SERVICE_PATHS_H_

// Where the installer finds each service below a server's base URL, and where the services'
// own pages live.
namespace emulator {

inline constexpr char kPackageServicePath[] = "/core/v1/applications";
inline constexpr char kHealthCheckPath[] = "/ZelvoESD/OVD/healthcheck";
inline constexpr char kIngestServicePath[] = "/ingest/";
inline constexpr char kEventTrackingServicePath[] = "/hsmessaging/rest";

// The identity service.
inline constexpr char kTokenPath[] = "/tesk/token/v1";
inline constexpr char kJumpTokenPath[] = "/tesk/jumptoken/v1";
inline constexpr char kProfilePath[] = "/tesk/profile/v1";
inline constexpr char kInvalidateTokenPath[] = "/tesk/invalidate_token/v1";
inline constexpr char kOrganizationsPath[] = "/tesk/organizations/v2";
inline constexpr char kLogoutPath[] = "/tesk/logout/v1";
inline constexpr char kAuthorizePath[] = "/tesk/authorize/v1";
// Pages of the emulator's own making: where a jump address leads, the end of a social sign-in
// and an organisation's sign-in page.
inline constexpr char kJumpPath[] = "/tesk/jump/v1";
inline constexpr char kAuthorizeFinishPath[] = "/tesk/authorize/v1/finish";
inline constexpr char kOrganizationSignInPath[] = "/tesk/org_signin/v1";

// The web single-sign-on delegation service and its two pages.
inline constexpr char kDelegationUrlsPath[] = "/velk/delegation/browser/v1/urls";
inline constexpr char kDelegationInternalPath[] = "/velk/delegation/browser/v1/internal";
inline constexpr char kDelegationExternalPath[] = "/velk/delegation/browser/v1/external";

// Content services.
inline constexpr char kProductCataloguePath[] = "/core/v4/products/all";
inline constexpr char kFeaturesPath[] = "/zelvo-ffc-external/core/v3/features";
inline constexpr char kOnboardingPrefix[] = "/ucs/v2/users/me/surfaces/ovdi/contents/onboarding/context";
inline constexpr char kQuestionnairePrefix[] =
    "/ucs/v1/users/me/surfaces/ovdi/contents/questionnaire/context";
// Followed by "/<context>/answers".
inline constexpr char kAnswersPrefix[] = "/int/v1/users/me/surfaces/ovdi/context";

inline constexpr char kLogUploadPath[] = "/trask/v1";

// The control route of a running program (zov-services --control).
inline constexpr char kControlPrefix[] = "/zov-control/v1";

}  // namespace emulator

#endif  // EMULATOR_SERVICE_PATHS_H_
