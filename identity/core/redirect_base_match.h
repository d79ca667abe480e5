#ifndef IDENTITY_CORE_REDIRECT_BASE_MATCH_H_
#define IDENTITY_CORE_REDIRECT_BASE_MATCH_H_

#include <string>

namespace zelvo::kor::internal {

// Whether `response`, the address a sign-in workflow ended on, is a redirect to the library's
// intercept address `base`: the same scheme, host and port (a missing port is the scheme's
// default), and a path at or below the base's. A device token from anywhere else would sign
// the user into whatever account its sender chose, so text that merely begins with or contains
// the base is refused, as is an address with user information or a backslash before its query.
bool IsRedirectToBase(const std::string& response, const std::string& base);

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_CORE_REDIRECT_BASE_MATCH_H_
