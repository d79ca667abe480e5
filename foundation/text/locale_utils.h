#ifndef FOUNDATION_TEXT_LOCALE_UTILS_H_
#define FOUNDATION_TEXT_LOCALE_UTILS_H_

#include <string>
#include <vector>

// Sets `locale` to the UI locale ("de_DE", "zh_TW", ...) for the user's preferred languages.
// Leaves it as given when no language matches, and sets "en_US" when it is empty at the end.
// Always true.
bool GetPreferredLocale(std::string& locale);

// The same for a given language list and current locale identifier (used for Arabic).
bool GetPreferredLocaleFrom(const std::vector<std::string>& languages,
                            const std::string& currentLocale, std::string& locale);

#endif  // FOUNDATION_TEXT_LOCALE_UTILS_H_
