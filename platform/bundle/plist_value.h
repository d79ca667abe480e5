#ifndef PLATFORM_BUNDLE_PLIST_VALUE_H_
#define PLATFORM_BUNDLE_PLIST_VALUE_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

class PlistValue;
struct PlistDictEntry;

using PlistArray = std::vector<PlistValue>;
// Members in the order they were read or set; keys are unique.
using PlistDict = std::vector<PlistDictEntry>;
using PlistData = std::vector<uint8_t>;
using PlistDate = std::chrono::sys_seconds;

// One value of a property list. A default-constructed value is an empty dictionary.
class PlistValue {
 public:
  enum class Type { kDict, kArray, kString, kInteger, kReal, kBoolean, kData, kDate };

  PlistValue();
  // Overloads rather than default arguments, and the storage constructor out of line: the
  // element types are not complete here, and clang instantiates what these need at once.
  static PlistValue Dict();
  static PlistValue Dict(PlistDict members);
  static PlistValue Array();
  static PlistValue Array(PlistArray items);
  static PlistValue String(std::string text);
  static PlistValue Integer(int64_t number);
  static PlistValue Real(double number);
  static PlistValue Boolean(bool flag);
  static PlistValue Data(PlistData bytes);
  static PlistValue Date(PlistDate time);

  Type type() const { return static_cast<Type>(value_.index()); }

  // Each gives the value when it has that type, and null or nothing otherwise.
  const PlistDict* dict() const { return std::get_if<PlistDict>(&value_); }
  const PlistArray* array() const { return std::get_if<PlistArray>(&value_); }
  const std::string* string() const { return std::get_if<std::string>(&value_); }
  std::optional<int64_t> integer() const;
  std::optional<double> real() const;
  std::optional<bool> boolean() const;
  const PlistData* data() const { return std::get_if<PlistData>(&value_); }
  std::optional<PlistDate> date() const;

  // The member of a dictionary; null for a missing key or a value that is not a dictionary.
  const PlistValue* find(std::string_view key) const;
  // The text of a dictionary's string member; empty when there is none.
  std::string stringFor(std::string_view key) const;
  // Inserts or replaces a dictionary member; false when this value is not a dictionary.
  bool set(std::string key, PlistValue member);
  // Appends to an array; false when this value is not an array.
  bool append(PlistValue item);

  bool operator==(const PlistValue& other) const;

 private:
  using Storage = std::variant<PlistDict, PlistArray, std::string, int64_t, double, bool,
                               PlistData, PlistDate>;
  explicit PlistValue(Storage value);

  Storage value_;
};

struct PlistDictEntry {
  std::string key;
  PlistValue value;

  bool operator==(const PlistDictEntry& other) const = default;
};

}  // namespace platform

#endif  // PLATFORM_BUNDLE_PLIST_VALUE_H_
