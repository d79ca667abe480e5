/*
 * Holds one property-list value in a variant and gives typed access to it. The factories wrap
 * their argument in the matching alternative, and the getters hand it back without converting
 * between types. Dictionaries are plain vectors of entries, so lookup and replacement scan from
 * the front, and the order of entries is part of the value. Reading or changing a value of the
 * wrong type is reported through the result, never by an exception.
 */
#include "platform/bundle/plist_value.h"

namespace platform {

PlistValue::PlistValue() : value_(PlistDict{}) {}

// The type is cast from the variant's index, so the alternatives of Storage and the enumerators of
// Type must stay in the same order.
PlistValue::PlistValue(Storage value) : value_(std::move(value)) {}
PlistValue PlistValue::Dict() { return Dict(PlistDict()); }
PlistValue PlistValue::Array() { return Array(PlistArray()); }
PlistValue PlistValue::Dict(PlistDict members) { return PlistValue(Storage(std::move(members))); }
PlistValue PlistValue::Array(PlistArray items) { return PlistValue(Storage(std::move(items))); }
PlistValue PlistValue::String(std::string text) { return PlistValue(Storage(std::move(text))); }
// The parameter's exact type picks the alternative, so Integer(1), Real(1) and Boolean(true) hold
// different types and compare unequal.
PlistValue PlistValue::Integer(int64_t number) { return PlistValue(Storage(number)); }
PlistValue PlistValue::Real(double number) { return PlistValue(Storage(number)); }
PlistValue PlistValue::Boolean(bool flag) { return PlistValue(Storage(flag)); }
PlistValue PlistValue::Data(PlistData bytes) { return PlistValue(Storage(std::move(bytes))); }
PlistValue PlistValue::Date(PlistDate time) { return PlistValue(Storage(time)); }

std::optional<int64_t> PlistValue::integer() const {
  if (const auto* number = std::get_if<int64_t>(&value_)) return *number;
  return std::nullopt;
}

// An integer is not widened: Integer(2).real() is empty, so a caller that takes any number must
// ask integer() as well.
std::optional<double> PlistValue::real() const {
  if (const auto* number = std::get_if<double>(&value_)) return *number;
  return std::nullopt;
}

std::optional<bool> PlistValue::boolean() const {
  if (const auto* flag = std::get_if<bool>(&value_)) return *flag;
  return std::nullopt;
}

std::optional<PlistDate> PlistValue::date() const {
  if (const auto* time = std::get_if<PlistDate>(&value_)) return *time;
  return std::nullopt;
}

// The result points into this value's own vector; a later set() that adds a member can move the
// entries and leave it dangling.
const PlistValue* PlistValue::find(std::string_view key) const {
  const PlistDict* members = dict();
  if (members == nullptr) return nullptr;
  for (const PlistDictEntry& entry : *members) {
    if (entry.key == key) return &entry.value;
  }
  return nullptr;
}

// A missing key, a member of another type and an empty string all give the same result; use find()
// to tell them apart.
std::string PlistValue::stringFor(std::string_view key) const {
  const PlistValue* member = find(key);
  const std::string* text = member != nullptr ? member->string() : nullptr;
  return text != nullptr ? *text : std::string();
}

bool PlistValue::set(std::string key, PlistValue member) {
  auto* members = std::get_if<PlistDict>(&value_);
  if (members == nullptr) return false;
  for (PlistDictEntry& entry : *members) {
    if (entry.key == key) {
      // Replacing in place keeps the key's position and the keys unique: setting "a" in {a, b}
      // leaves a first.
      entry.value = std::move(member);
      return true;
    }
  }
  members->push_back({std::move(key), std::move(member)});
  return true;
}

bool PlistValue::append(PlistValue item) {
  auto* items = std::get_if<PlistArray>(&value_);
  if (items == nullptr) return false;
  items->push_back(std::move(item));
  return true;
}

// Alternatives are compared first, then contents. Dictionary entries compare in order, so {a, b}
// and {b, a} are unequal.
bool PlistValue::operator==(const PlistValue& other) const { return value_ == other.value_; }

}  // namespace platform
