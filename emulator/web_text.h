#ifndef EMULATOR_WEB_TEXT_H_
#define EMULATOR_WEB_TEXT_H_

// Texts of the web: forms, percent escapes, HTML, JSON and random tokens, for the services'
// answers. Thread safety: no state; any thread.

#include <json/value.h>

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "emulator/http_exchange.h"

namespace emulator {

using FormFields = std::map<std::string, std::string>;

// The fields of an "application/x-www-form-urlencoded" text: "+" is a blank, "%XX" a byte. A
// pair with a bad escape is left out; of a name given twice the first value counts.
FormFields ParseForm(std::string_view text);
// The fields of the query after the target's "?", read as a form.
FormFields QueryFields(const std::string& target);
// The value of the field, "" when absent.
std::string Field(const FormFields& fields, const std::string& name);

// Every byte but the unreserved ones (letters, digits, "-", ".", "_", "~") as "%XX".
std::string PercentEncode(std::string_view text);
// "&", "<", ">", '"' and "'" as character references, for text and attribute values alike.
std::string HtmlEscape(std::string_view text);
// "&", "<", ">" and '"' as character references, for XML text and attribute values.
std::string XmlEscape(std::string_view text);

// `bytes` random bytes from the system's generator, as unpadded Base64 with the URL-safe
// alphabet ("-" and "_"): nothing in it needs escaping in a query, a form or a path.
std::string RandomToken(size_t bytes);
std::string Base64Url(std::string_view bytes);

// JSON written on one line.
std::string CompactJson(const Json::Value& value);
// False for text that is not exactly one JSON value.
bool ParseJson(std::string_view text, Json::Value& value);

Reply JsonReply(int status, const Json::Value& value);
// The error answer of the identity service: {"error": name}, with the description when given.
Reply OAuthError(int status, const std::string& error, const std::string& description = "");
Reply HtmlReply(int status, const std::string& html);
Reply XmlReply(int status, std::string xml);
// 302 to `location`, which the caller has checked.
Reply Redirect(const std::string& location);

}  // namespace emulator

#endif  // EMULATOR_WEB_TEXT_H_
