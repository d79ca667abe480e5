#ifndef PLATFORM_BUNDLE_PLIST_BASE64_H_
#define PLATFORM_BUNDLE_PLIST_BASE64_H_

#include <string>
#include <string_view>

#include "platform/bundle/plist_value.h"

namespace platform {

// Appends the Base64 text of `bytes`: standard alphabet with "=" padding, no line breaks.
void AppendBase64(std::string_view bytes, std::string& text);
// The same for a property list's data.
std::string EncodePlistData(const PlistData& bytes);
// Skips ASCII white space (property lists wrap their data lines); false for any other
// character outside the alphabet, misplaced padding or a length that is not whole.
bool DecodePlistData(std::string_view text, PlistData& bytes);

}  // namespace platform

#endif  // PLATFORM_BUNDLE_PLIST_BASE64_H_
