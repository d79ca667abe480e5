#ifndef FOUNDATION_TEXT_JSON_MEMBERS_H_
#define FOUNDATION_TEXT_JSON_MEMBERS_H_

#include <json/json.h>

#include <string>
#include <string_view>

// The installer's JSON reading and writing over JsonCpp. Every lookup of an object member by
// the installer ignores ASCII case, and members are read as texts; this is the one place that
// does it.
// Thread safety: no state; any thread.
namespace json_members {

// Parses `text` as one JSON value with nothing but blanks after it. False for a syntax error or
// nesting beyond the reader's limit; `value` is then unspecified.
bool ParseJson(std::string_view text, Json::Value& value);

// The member of `object` whose name equals `name` ignoring ASCII case, an exact match first;
// null when there is none or `object` is no object.
const Json::Value* FindMember(const Json::Value& object, std::string_view name);

// The text form of a scalar: a string as it is, a number in decimal, a boolean as "true" or
// "false", null as empty. False for an object or an array.
bool ValueText(const Json::Value& value, std::string& text);

// The member's text form; empty when the member is missing or not a scalar.
std::string MemberText(const Json::Value& object, std::string_view name);

// One line without blanks and without a line feed at the end.
std::string WriteCompactJson(const Json::Value& value);

}  // namespace json_members

#endif  // FOUNDATION_TEXT_JSON_MEMBERS_H_
