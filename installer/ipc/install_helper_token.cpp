/*
 * Hashes prefix, UTC minute and suffix with MD5 and returns the digest as lowercase hex.
 */
#include "installer/ipc/install_helper_token.h"

#include <cstdio>
#include <vector>

#include "foundation/security/signed_file_check.h"

std::string InstallHelperToken(const std::string& prefix, const std::string& suffix,
                               std::time_t utc) {
  std::tm parts{};
  gmtime_r(&utc, &parts);
  char minute[32];
  // 5 March 2024, 07:09 UTC gives 05032024:07:09. Seconds are left out, so calls within one minute
  // yield the same token.
  std::snprintf(minute, sizeof minute, "%02d%02d%04d:%02d:%02d", parts.tm_mday, parts.tm_mon + 1,
                parts.tm_year + 1900, parts.tm_hour, parts.tm_min);
  const std::string text = prefix + minute + suffix;
  std::vector<unsigned char> digest;
  ComputeMD5Digest(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  for (const unsigned char byte : digest) {
    token += kDigits[byte >> 4];
    token += kDigits[byte & 0x0f];
  }
  return token;
}
