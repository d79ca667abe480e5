#ifndef UI_SIGN_IN_REDIRECT_H_
#define UI_SIGN_IN_REDIRECT_H_

#include <optional>
#include <string>
#include <string_view>

// Reading the addresses the sign-in views load: where the intercept address is, the values the
// final redirect carries, and the form of an address that may be logged.
namespace sign_in_redirect {

// "scheme://host:port" of an absolute address, lower-cased, with the scheme's default port for
// http and https; empty for text that is no plain absolute address (user information, a
// backslash or a blank in the authority).
std::string OriginOf(std::string_view url);

// What follows the authority of `url` (path, query and fragment) when `url` is on exactly the
// origin of `intercept`; nothing otherwise. An address that only begins like the intercept, such
// as a longer host name, is elsewhere.
std::optional<std::string> PathAtIntercept(std::string_view url, std::string_view intercept);

// The text after the first `marker` ("device_token=") up to the next "&" or the end; empty when
// the marker is missing.
std::string ValueAfter(std::string_view text, std::string_view marker);

// `url` with the values of its "device_token" and "code" parameters left out, for the log.
std::string Loggable(std::string_view url);

// "scheme://host" of `url`.
std::string SchemeAndHost(std::string_view url);

}  // namespace sign_in_redirect

#endif  // UI_SIGN_IN_REDIRECT_H_
