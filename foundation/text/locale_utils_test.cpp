/*
 * Runs GetPreferredLocaleFrom over a table of language lists, then GetPreferredLocale over
 * environment variables. The table fixes the precedence within a list, the shortening of tags, the
 * handling of letter case, the replacements for Arabic and Hebrew and the default.
 */
#include "foundation/text/locale_utils.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace {

struct Case {
  std::vector<std::string> languages;
  const char* currentLocale;
  // The content of `locale` before the call, which an unmatched list must keep.
  const char* given;
  const char* expected;
};

TEST(LocaleUtilsTest, MapsPreferredLanguagesToLocales) {
  const Case cases[] = {
      {{"he", "de"}, "", "", "en_IL"},
      {{"sk", "fr-CA"}, "", "", "fr_CA"},
      {{"ar"}, "ar_MA", "", "fr_MA"},
      {{"AR"}, "AR_dz", "", "fr_MA"},
      {{"ar"}, "ar_TN", "", "fr_MA"},
      {{"ar"}, "ar_SA", "", "en_AE"},
      {{"ar-SA", "it"}, "ar_MA", "", "it_IT"},
      {{"sk"}, "", "", "en_US"},
      {{}, "", "", "en_US"},
      {{"sk"}, "", "ja_JP", "ja_JP"},
      {{"de"}, "", "ja_JP", "de_DE"},
      {{"zh-Hans-CN"}, "", "", "zh_CN"},
      {{"zh-Hant-TW"}, "", "", "zh_TW"},
      {{"zh-HK"}, "", "", "zh_TW"},
      {{"ZH-HANS"}, "", "", "zh_CN"},
      {{"en-US"}, "", "", "en_US"},
      {{"en-GB"}, "", "", "en_GB"},
      {{"en_GB.x"}, "", "", "en_GB"},
      {{"EN"}, "", "", "en_US"},
      {{"de-AT"}, "", "", "de_DE"},
      {{"de_AT"}, "", "", "de_DE"},
      {{"pt-PT"}, "", "", "pt_BR"},
      {{"es-419"}, "", "", "es_ES"},
      {{"es-MX"}, "", "", "es_MX"},
      {{"nb-NO-x-private"}, "", "", "nb_NO"},
      {{"sk", "he"}, "", "", "en_IL"},
      {{""}, "", "", "en_US"},
  };
  for (const Case& c : cases) {
    std::string locale = c.given;
    EXPECT_TRUE(GetPreferredLocaleFrom(c.languages, c.currentLocale, locale));
    EXPECT_EQ(locale, c.expected) << (c.languages.empty() ? "(none)" : c.languages[0]);
  }
}

TEST(LocaleUtilsTest, ReadsLanguagesFromTheEnvironment) {
  // These settings apply to the whole process and outlast the test.
  setenv("LANGUAGE", "sk:ar", 1);
  setenv("LC_ALL", "ar_DZ.UTF-8", 1);
  std::string locale;
  EXPECT_TRUE(GetPreferredLocale(locale));
  // "sk" has no alias, so "ar" decides, and ar_DZ selects French.
  EXPECT_EQ(locale, "fr_MA");

  // With LANGUAGE empty, the language itself has to come from LC_ALL.
  setenv("LANGUAGE", "", 1);
  setenv("LC_ALL", "fr_CA.UTF-8", 1);
  // Without this, the earlier "fr_MA" would stay in place if nothing matched.
  locale.clear();
  EXPECT_TRUE(GetPreferredLocale(locale));
  EXPECT_EQ(locale, "fr_CA");
}

}  // namespace
