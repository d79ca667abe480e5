/*
 * Puts JsonCpp behind functions that look members up without regard to ASCII case and turn parse
 * and conversion exceptions into return values. MemberText chains FindMember and ValueText, so a
 * missing member, an object and an array all end as the same empty text.
 */
#include "foundation/text/json_members.h"

#include <memory>

namespace json_members {
namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

}  // namespace

bool ParseJson(std::string_view text, Json::Value& value) {
  Json::CharReaderBuilder builder;
  // Without this the reader would stop after the first value and accept whatever follows it.
  builder["failIfExtra"] = true;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  // The reader throws on nesting deeper than its limit.
  try {
    return reader->parse(text.data(), text.data() + text.size(), &value, &errors);
  } catch (const std::exception&) {
    return false;
  }
}

// The pointer leads into `object` and holds only while that value lives and keeps the member.
const Json::Value* FindMember(const Json::Value& object, std::string_view name) {
  if (!object.isObject()) return nullptr;
  if (const Json::Value* exact = object.find(name.data(), name.data() + name.size())) return exact;
  for (auto it = object.begin(); it != object.end(); ++it) {
    // Among names that differ only in case, the first in JsonCpp's sorted order wins: with "Mode"
    // and "mode" stored, "MODE" finds "Mode".
    if (EqualIgnoringAsciiCase(it.name(), name)) return &*it;
  }
  return nullptr;
}

bool ValueText(const Json::Value& value, std::string& text) {
  if (value.isObject() || value.isArray()) return false;
  try {
    text = value.asString();
    return true;
  } catch (const Json::Exception&) {
    return false;
  }
}

std::string MemberText(const Json::Value& object, std::string_view name) {
  const Json::Value* member = FindMember(object, name);
  std::string text;
  if (member == nullptr || !ValueText(*member, text)) return {};
  return text;
}

std::string WriteCompactJson(const Json::Value& value) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, value);
}

}  // namespace json_members
