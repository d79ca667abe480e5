#ifndef IDENTITY_CORE_KOR_API_RESULTS_H_
#define IDENTITY_CORE_KOR_API_RESULTS_H_

#include <cstdint>
#include <string>

// The results that the public operations of the identity library hand back beside their status.
namespace zelvo::kor {

// An access token: the identity service's token response (JSON) and a workflow description the
// application must show first, or empty.
struct GetTeskAccessTokenApiResult {
  std::string response;
  std::string workflow;
};

// A continue token for another client: the identity service's response (JSON; on too many
// requests the Retry-After text) and an unused second text.
struct GetTeskContinueTokenApiResult {
  std::string response;
  std::string workflow;
};

// The stored principal. The device token is a bearer credential: never log it.
struct GetPrincipalApiResult {
  std::string identifier;  // the identifier sent with the device token, decrypted
  std::string deviceToken;
  std::string userId;
  std::string reserved;
};

struct ProcessAuthResultApiResult {
  std::string text;
};

struct GetProxyCredentialsApiResult {
  std::string user;
  std::string password;
};

}  // namespace zelvo::kor

namespace zelvo::kor::internal {

// What SetConfig did: 1 when this call configured the library, 0 when it did not.
struct SetConfigResultInternal {
  int32_t value = 0;
};

// The route of a profile request.
enum GetProfileType : int32_t {
  // The session already knows a device token.
  kGetAuthenticatedProfile = 0,
  // The first request of a session: the stored principal decides.
  kGetDeviceTokenAndProfile = 1,
  // Straight to the sign-in workflow.
  kGetUnauthenticatedProfile = 2,
};

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_CORE_KOR_API_RESULTS_H_
