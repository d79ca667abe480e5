#include "platform/locale/preferred_languages.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <optional>

namespace platform {
namespace {

// Sets the locale variables for one case; unset ones are removed.
void SetLocaleEnvironment(const std::map<std::string, std::string>& values) {
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto found = values.find(name);
    if (found == values.end()) {
      unsetenv(name);
    } else {
      setenv(name, found->second.c_str(), 1);
    }
  }
}

TEST(PreferredLanguagesTest, ListsLanguagesFromTheEnvironment) {
  struct Case {
    std::map<std::string, std::string> environment;
    std::vector<std::string> languages;
    std::string identifier;
  };
  const Case cases[] = {
      {{}, {}, ""},
      {{{"LANG", "de_DE.UTF-8"}}, {"de-DE"}, "de_DE"},
      {{{"LANG", "C.UTF-8"}, {"LC_ALL", "POSIX"}}, {}, "POSIX"},
      {{{"LANGUAGE", "fr_CA:fr::en"}, {"LC_MESSAGES", "sr_RS@latin"}, {"LANG", "fr_CA.UTF-8"}},
       {"fr-CA", "fr", "en", "sr-RS"},
       "sr_RS"},
      {{{"LC_ALL", "ar_MA.UTF-8"}, {"LC_MESSAGES", "de_DE"}, {"LANG", "en_US"}},
       {"ar-MA", "de-DE", "en-US"},
       "ar_MA"},
      {{{"LC_ALL", ""}, {"LANG", "he_IL.UTF-8@x"}}, {"he-IL"}, "he_IL"},
      {{{"LANGUAGE", "zh_TW.big5:C"}}, {"zh-TW"}, ""},
  };
  for (const Case& c : cases) {
    SetLocaleEnvironment(c.environment);
    EXPECT_EQ(PreferredLanguages(), c.languages) << c.identifier;
    EXPECT_EQ(CurrentLocaleIdentifier(), c.identifier);
  }
}

}  // namespace
}  // namespace platform
