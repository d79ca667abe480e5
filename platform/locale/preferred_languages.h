#ifndef PLATFORM_LOCALE_PREFERRED_LANGUAGES_H_
#define PLATFORM_LOCALE_PREFERRED_LANGUAGES_H_

#include <string>
#include <vector>

namespace platform {

// The user's preferred languages, most preferred first, in the "de-DE" form: the entries of
// LANGUAGE (colon-separated), then LC_ALL, LC_MESSAGES and LANG, without encoding, modifier,
// "C", "POSIX" and repeats. Read from the environment on every call.
std::vector<std::string> PreferredLanguages();

// The identifier of the current locale in the "ar_MA" form: the first set of LC_ALL,
// LC_MESSAGES and LANG without encoding and modifier; empty when none is set.
std::string CurrentLocaleIdentifier();

}  // namespace platform

#endif  // PLATFORM_LOCALE_PREFERRED_LANGUAGES_H_
