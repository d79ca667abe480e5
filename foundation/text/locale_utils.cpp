/*
 * Maps an ordered list of user languages to a UI locale. GetPreferredLocaleFrom walks the list and
 * stops at the first language that is Arabic, Hebrew or known to the alias table; LookupAlias
 * tries a language against that table in several shortened forms. The table is built on first use
 * and only read afterwards. A language without a match changes nothing, so the caller's value
 * survives until the final default.
 */
#include "foundation/text/locale_utils.h"

#include <map>

#include "foundation/text/string_utils.h"
#include "platform/locale/preferred_languages.h"

namespace {

using AliasTable = std::map<std::string, std::string>;

struct AliasRow {
  const char* locale;
  const char* keys[6];  // unused ones are null
};

// The static local is initialised once even when threads race for it, and the reference stays
// valid until the program ends.
const AliasTable& Aliases() {
  static const AliasTable table = [] {
    static constexpr AliasRow kRows[] = {
        {"cs_CZ", {"cs", "cs-cz", "cs_CZ", "cs_cz"}},
        {"da_DK", {"da", "da-dk", "da_DK", "da_dk"}},
        {"de_DE", {"de", "de-de", "de_DE", "de_de"}},
        {"el_GR", {"el", "el-gr", "el_GR", "el_gr"}},
        {"en_US", {"en", "en-us", "en_US", "en_us"}},
        {"en_GB", {"en-gb", "en_GB", "en_gb"}},
        {"es_ES", {"es", "es-es", "es_ES", "es_es"}},
        {"es_LA", {"es-la", "es_LA", "es_la"}},
        {"es_NA", {"es-na", "es_NA", "es_na"}},
        {"es_MX", {"es-mx", "es_MX", "es_mx"}},
        {"fi_FI", {"fi", "fi-fi", "fi_FI", "fi_fi"}},
        {"fr_FR", {"fr", "fr-fr", "fr_FR", "fr_fr"}},
        {"fr_CA", {"fr-ca", "fr_CA", "fr_ca"}},
        {"hu_HU", {"hu", "hu-hu", "hu_HU", "hu_hu"}},
        {"it_IT", {"it", "it-it", "it_IT", "it_it"}},
        {"ja_JP", {"ja", "ja-jp", "ja_JP", "ja_jp"}},
        {"ko_KR", {"ko", "ko-kr", "ko_KR", "ko_kr"}},
        {"nb_NO", {"nb", "nb-no", "nb_NO", "nb_no"}},
        {"nl_NL", {"nl", "nl-nl", "nl_NL", "nl_nl"}},
        {"pl_PL", {"pl", "pl-pl", "pl_PL", "pl_pl"}},
        {"pt_BR", {"pt", "pt-br", "pt_BR", "pt_br"}},
        {"ro_RO", {"ro", "ro-ro", "ro_RO", "ro_ro"}},
        {"ru_RU", {"ru", "ru-ru", "ru_RU", "ru_ru"}},
        {"sv_SE", {"sv", "sv-se", "sv_SE", "sv_se"}},
        {"tr_TR", {"tr", "tr-tr", "tr_TR", "tr_tr"}},
        {"uk_UA", {"uk", "uk-ua", "uk_UA", "uk_ua"}},
        {"zh_CN", {"zh", "zh-cn", "zh_CN", "zh_cn", "zh-Hans"}},
        {"zh_TW", {"zh-hk", "zh_HK", "zh-Hant", "zh-tw", "zh_TW", "zh_tw"}},
    };
    AliasTable aliases;
    for (const AliasRow& row : kRows) {
      for (const char* key : row.keys) {
        // If a key stood in two rows, emplace would keep the locale of the earlier one.
        if (key != nullptr) aliases.emplace(key, row.locale);
      }
    }
    return aliases;
  }();
  return table;
}

// `locale` is written only on a match, so failed tries leave the caller's value alone.
bool Find(const std::string& key, std::string& locale) {
  const AliasTable& aliases = Aliases();
  auto found = aliases.find(key);
  if (found == aliases.end()) return false;
  locale = found->second;
  return true;
}

// Tries the language, then shorter and lower-case forms of it: "zh-Hans-CN" finds "zh-Hans",
// "en-US" finds "en-us", "de-AT" finds "de".
bool LookupAlias(std::string language, std::string& locale) {
  if (Find(language, locale)) return true;
  // Seven characters hold a two-letter language and a four-letter script, as in "zh-Hant".
  if (language.size() >= 8) {
    language.resize(7);
    if (Find(language, locale)) return true;
  }
  // Five characters hold a language and a two-letter region: "en_GB.x" becomes "en_GB".
  if (language.size() >= 6) {
    language.resize(5);
    if (Find(language, locale)) return true;
  }
  // Works on what the cuts have left: "ZH-HANS" was cut to "ZH-HA", turns into "zh-ha" and is
  // found as "zh" below.
  language = ToLowerCase(language);
  if (Find(language, locale)) return true;
  // With neither separator the text has already been tried whole, and the search ends.
  size_t cut = language.find('-');
  if (cut == std::string::npos) cut = language.find('_');
  return cut != std::string::npos && Find(language.substr(0, cut), locale);
}

// Only letter case is ignored; "ar-DZ" and "ar_DZ" differ.
bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  return ToLowerCase(a) == ToLowerCase(b);
}

}  // namespace

// The order of the list decides: "sk" has no alias, so "sk", "fr-CA" gives "fr_CA".
bool GetPreferredLocaleFrom(const std::vector<std::string>& languages,
                            const std::string& currentLocale, std::string& locale) {
  for (const std::string& language : languages) {
    // Arabic and Hebrew have no pages of their own: French or English of the region instead.
    if (EqualsIgnoringCase(language, "ar")) {
      // Only a bare "ar" gets here. "ar-SA" goes to the alias table, which has no Arabic, and the
      // next language is tried. The region comes from the current locale, in any letter case.
      const bool french = EqualsIgnoringCase(currentLocale, "ar_DZ") ||
                          EqualsIgnoringCase(currentLocale, "ar_TN") ||
                          EqualsIgnoringCase(currentLocale, "ar_MA");
      locale = french ? "fr_MA" : "en_AE";
      break;
    }
    if (EqualsIgnoringCase(language, "he")) {
      locale = "en_IL";
      break;
    }
    if (LookupAlias(language, locale)) break;
  }
  // An empty list ends here too.
  if (locale.empty()) locale = "en_US";
  return true;
}

bool GetPreferredLocale(std::string& locale) {
  return GetPreferredLocaleFrom(platform::PreferredLanguages(), platform::CurrentLocaleIdentifier(),
                                locale);
}
