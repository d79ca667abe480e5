#include "platform/locale/preferred_languages.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace platform {
namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// "de_DE.UTF-8@euro" -> "de_DE".
std::string StripEncodingAndModifier(std::string_view name) {
  return std::string(name.substr(0, name.find_first_of(".@")));
}

void AddLanguage(std::vector<std::string>& languages, std::string_view name) {
  std::string language = StripEncodingAndModifier(name);
  if (language.empty() || language == "C" || language == "POSIX") return;
  std::replace(language.begin(), language.end(), '_', '-');
  if (std::find(languages.begin(), languages.end(), language) == languages.end()) {
    languages.push_back(std::move(language));
  }
}

}  // namespace

std::vector<std::string> PreferredLanguages() {
  std::vector<std::string> languages;
  const std::string list = Environment("LANGUAGE");
  std::string_view rest(list);
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    AddLanguage(languages, rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    AddLanguage(languages, Environment(name));
  }
  return languages;
}

std::string CurrentLocaleIdentifier() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const std::string value = Environment(name);
    if (!value.empty()) return StripEncodingAndModifier(value);
  }
  return "";
}

}  // namespace platform
