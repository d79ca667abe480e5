/*
 * Finds the authentication scheme to answer by scanning the challenge text once from left to
 * right, and shapes the user name to suit that scheme.
 */
#include "foundation/http/http_authentication.h"

#include <cctype>
#include <string>

using platform::HttpAuthScheme;

namespace {

bool IsTokenChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

HttpAuthScheme SchemeNamed(std::string_view name) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "basic") return HttpAuthScheme::kBasic;
  if (lower == "digest") return HttpAuthScheme::kDigest;
  if (lower == "ntlm") return HttpAuthScheme::kNtlm;
  if (lower == "negotiate") return HttpAuthScheme::kNegotiate;
  return HttpAuthScheme::kNone;
}

}  // namespace

HttpAuthScheme ChallengeScheme(std::string_view challenge) {
  size_t i = 0;
  const auto skipBlanks = [&] {
    while (i < challenge.size() && (challenge[i] == ' ' || challenge[i] == '\t')) ++i;
  };
  // Only a known name that is not followed by "=" counts as a scheme. In `Foo realm="Basic", NTLM`
  // the unknown Foo is passed over, realm is skipped together with its quoted value, the comma is
  // stepped over, and NTLM is returned.
  while (i < challenge.size()) {
    skipBlanks();
    const size_t start = i;
    while (i < challenge.size() && IsTokenChar(challenge[i])) ++i;
    const std::string_view token = challenge.substr(start, i - start);
    skipBlanks();
    if (token.empty()) {
      ++i;  // a separator or a stray character
    } else if (i < challenge.size() && challenge[i] == '=') {
      // An auth-param: skip its value, quoted or not.
      ++i;
      skipBlanks();
      if (i < challenge.size() && challenge[i] == '"') {
        for (++i; i < challenge.size() && challenge[i] != '"'; ++i) {
          // An escaped quote does not end the value. This can move `i` past the end, which the
          // loop conditions allow for.
          if (challenge[i] == '\\') ++i;
        }
        ++i;
      }
    } else if (HttpAuthScheme scheme = SchemeNamed(token); scheme != HttpAuthScheme::kNone) {
      return scheme;
    }
  }
  return HttpAuthScheme::kNone;
}

platform::HttpCredentials CredentialsFor(HttpAuthScheme scheme, const std::string& userName,
                                         const std::string& password) {
  platform::HttpCredentials credentials{scheme, userName, password};
  const size_t backslash = userName.find('\\');
  if (backslash != std::string::npos && scheme != HttpAuthScheme::kNtlm) {
    // The first backslash decides: "corp\ann" becomes "ann".
    credentials.user = userName.substr(backslash + 1);
  }
  return credentials;
}
