#ifndef FOUNDATION_HTTP_HTTP_AUTHENTICATION_H_
#define FOUNDATION_HTTP_HTTP_AUTHENTICATION_H_

#include <string>
#include <string_view>

#include "platform/http/http_session.h"

// The first scheme named in a challenge ("Proxy-Authenticate" or "WWW-Authenticate" values,
// joined by ", ") that the client can answer; kNone when there is none.
platform::HttpAuthScheme ChallengeScheme(std::string_view challenge);

// Credentials for that scheme. A user name of the form domain\user gives the user part alone,
// except for NTLM, which takes the account domain with it.
platform::HttpCredentials CredentialsFor(platform::HttpAuthScheme scheme,
                                         const std::string& userName, const std::string& password);

#endif  // FOUNDATION_HTTP_HTTP_AUTHENTICATION_H_
