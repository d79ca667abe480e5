// The embedded payload's layer of the configuration.
#include <json/json.h>

#include <charconv>
#include <memory>
#include <string_view>

#include "foundation/text/json_members.h"
#include "foundation/text/text_checks.h"
#include "installer/config/config_xml.h"

namespace {

using json_members::FindMember;
using json_members::MemberText;

// Every "%" followed by two hexadecimal digits becomes that byte; everything else, "+" and a
// "%" among the last two characters included, is copied.
std::string PercentDecode(const std::string& text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: in "%41" i + 2 is 2 and the size 3, so it is decoded,
    // while in a bare "%4" the size is 2 and the "%" is copied.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = text_checks::HexDigitValue(text[i + 1]);
      const int low = text_checks::HexDigitValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        decoded += static_cast<char>(high * 16 + low);
        // Skips the two digits; the loop's own step passes the "%".
        i += 2;
        continue;
      }
    }
    decoded += text[i];
  }
  return decoded;
}

// The value as JsonCpp's styled writer lays it out, percent-decoded, on one line. The stream
// writer that replaces it lays out short arrays differently, and this text goes to analytics.
std::string OneLineStyled(const Json::Value& value) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  Json::StyledWriter writer;
  // Decoding follows the layout, so a decoded "%22" stands as a bare quote, and a decoded "%0A" is
  // erased below together with the writer's own line breaks.
  std::string text = PercentDecode(writer.write(value));
#pragma GCC diagnostic pop
  std::erase_if(text, [](char c) { return c == '\n' || c == '\r'; });
  return text;
}

// Reads digits up to the first other character: "12abc" gives 12, "0x10" gives 0. A sign, empty
// text or a number too large for 64 bits also gives 0.
uint64_t LeadingDecimal(const std::string& text) {
  uint64_t number = 0;
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), number);
  return status == std::errc() ? number : 0;
}

}  // namespace

// Parses first, so failure leaves the map alone, then writes through setValue, which locks once
// per key; the mutex must not be held here. The order decides who wins: members of "contextParams"
// override the four copied keys, and the architecture's size overrides a "productSize" among those
// members.
bool ConfigXml::applyEmbeddedJson(const std::string& jsonText, bool runsTranslated) {
  Json::Value root;
  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  // JsonCpp reports bad text through the return value but throws on some input, such as nesting
  // beyond its limit; both end as false.
  try {
    if (!reader->parse(jsonText.data(), jsonText.data() + jsonText.size(), &root, &errors)) {
      return false;
    }
  } catch (const Json::Exception&) {
    return false;
  }

  // The map key is on the left and the payload's member name on the right; they differ for
  // "sapCode".
  const std::pair<const char*, const char*> copied[] = {
      {"sapCode", "sapcode"},
      {"version", "version"},
      {"environment", "environment"},
      {"packageServiceUrl", "packageServiceUrl"},
  };
  for (const auto& [key, member] : copied) {
    const std::string text = MemberText(root, member);
    if (!text.empty()) setValue(key, text);
  }

  const Json::Value* contextParams = FindMember(root, "contextParams");
  // Without the member, null stands in, so after a payload that parses "contextParams" is set, if
  // need be to the text "null".
  const Json::Value& params = contextParams != nullptr ? *contextParams : Json::Value::nullSingleton();
  setValue("contextParams", OneLineStyled(params));
  if (params.isObject()) {
    for (auto it = params.begin(); it != params.end(); ++it) {
      std::string text;
      if (json_members::ValueText(*it, text) && !text.empty()) setValue(it.name(), text);
    }
  }

  const Json::Value* architectures = FindMember(root, "architectures");
  if (architectures != nullptr) {
    const Json::Value* entry = FindMember(*architectures, runsTranslated ? "macarm64" : "osx10-64");
    // Falls back to the general entry when the specific one is absent, not an object or empty. A
    // specific entry with members but no size does not fall back.
    if (entry == nullptr || !entry->isObject() || entry->empty()) entry = FindMember(*architectures, "osx10");
    if (entry != nullptr) {
      const std::string productSize = MemberText(*entry, "productSize");
      // The parsed number serves as a filter and the text itself is stored; "0" or "-5" leaves the
      // size from an earlier layer.
      if (LeadingDecimal(productSize) != 0) setValue("productSize", productSize);
    }
  }
  return true;
}
