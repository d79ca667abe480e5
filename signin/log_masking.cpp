#include "signin/log_masking.h"

#include <regex>

namespace zelvo::korcontroller {

std::string MaskQueryValues(const std::string& text) {
  // A name after "?" or "&", its "=", then the value up to the next parameter, quote, blank or
  // fragment.
  static const std::regex parameter(R"(([?&][^=&?#"'\s\\]+=)[^&#"'\s\\]+)");
  return std::regex_replace(text, parameter, "$1****");
}

}  // namespace zelvo::korcontroller
