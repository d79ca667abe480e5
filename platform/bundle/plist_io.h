#ifndef PLATFORM_BUNDLE_PLIST_IO_H_
#define PLATFORM_BUNDLE_PLIST_IO_H_

#include <string>
#include <string_view>

#include "platform/bundle/plist_value.h"

namespace platform {

// Reads an XML property list (a "plist" root holding one value) strictly: unknown elements,
// stray text, a key without a value, numbers that do not parse or overflow, malformed Base64
// and dates other than "YYYY-MM-DDTHH:MM:SSZ" are errors. Binary property lists are not read.
// On failure `value` is unchanged and `error` says why.
bool ReadPropertyList(std::string_view bytes, PlistValue& value, std::string& error);
bool ReadPropertyListFile(const std::string& path, PlistValue& value, std::string& error);

// The XML property list of `value`, UTF-8, with the usual declaration and document type.
std::string WritePropertyList(const PlistValue& value);

}  // namespace platform

#endif  // PLATFORM_BUNDLE_PLIST_IO_H_
