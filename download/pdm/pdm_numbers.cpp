/*
 * Parses a decimal number from text and tests each digit before adding it, so the running value
 * cannot wrap.
 */
#include "download/pdm/pdm_numbers.h"

namespace zelvo::PackageDownloadManager {

bool ReadLeadingDecimal(const std::string& text, uint64_t limit, uint64_t& value) {
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' ||
                              text[at] == '\r')) {
    ++at;
  }
  uint64_t result = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    const uint64_t digit = static_cast<uint64_t>(text[at] - '0');
    // With limit 255, "256" reaches result 25 and digit 6; 25 equals 255 / 10 and 6 exceeds 5, so
    // it is refused.
    if (result > limit / 10 || (result == limit / 10 && digit > limit % 10)) return false;
    result = result * 10 + digit;
  }
  value = result;
  return true;
}

}  // namespace zelvo::PackageDownloadManager
