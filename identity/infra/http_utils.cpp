/*
 * Looks up headers, reads parameters out of URLs and converts between pair lists and query
 * strings. ExtractDeviceTokenFromUrl asks GetQueryParameterValue first for the token and, only if
 * that is empty, for the error. Building encodes names and values but reading never decodes them,
 * so text that is built and then split comes back still encoded.
 */
#include "identity/infra/http_utils.h"

#include <array>

#include "identity/infra/text_encoding.h"
#include "identity/infra/text_utils.h"

namespace zelvo::kor::internal {
namespace {

// The order is part of the result: index plus kAccessDenied (1) gives the DeviceTokenUrlResult, so
// "unauthorized_client" at index 3 yields 4. Keep it in step with the enum.
constexpr std::array<const char*, 6> kUrlErrors = {
    "access_denied",  "invalid_request",        "invalid_client",
    "unauthorized_client", "unsupported_grant_type", "invalid_scope",
};

}  // namespace

bool FindHeaderValue(const HttpHeaderList& headers, const std::string& name, std::string& value) {
  for (const auto& [headerName, headerValue] : headers) {
    if (headerName == name) {
      value = headerValue;
      return true;
    }
  }
  return false;
}

std::string GetQueryParameterValue(const std::string& url, const std::string& name) {
  const size_t question = url.find('?');
  if (question == std::string::npos) return {};
  const size_t queryStart = question + 1;
  const size_t fragment = url.find('#', queryStart);
  const std::string query =
      url.substr(queryStart, fragment == std::string::npos ? std::string::npos
                                                           : fragment - queryStart);
  const std::string key = name + "=";
  // In "state=1&device_token=abc" the 13-character key is found at 8, so the value starts at 21
  // and, with no "&" after it, runs to the end.
  const size_t found = query.find(key);
  if (found == std::string::npos) return {};
  const size_t valueStart = found + key.size();
  const size_t end = query.find('&', valueStart);
  return query.substr(valueStart, end == std::string::npos ? std::string::npos : end - valueStart);
}

int32_t ExtractDeviceTokenFromUrl(const std::string& url, std::string& deviceToken) {
  const std::string token = GetQueryParameterValue(url, "device_token");
  if (!token.empty()) {
    deviceToken = token;
    return kDeviceTokenFound;
  }
  const std::string error = GetQueryParameterValue(url, "error");
  for (size_t i = 0; i < kUrlErrors.size(); ++i) {
    if (error == kUrlErrors[i]) return static_cast<int32_t>(i) + kAccessDenied;
  }
  return kUnknownUrlError;
}

bool BuildQueryString(const QueryParameterList* pairs, std::string& out) {
  if (pairs == nullptr) return false;
  for (const auto& [name, value] : *pairs) {
    std::string encodedName;
    std::string encodedValue;
    UrlEncode(name, encodedName);
    UrlEncode(value, encodedValue);
    // Tests `out` rather than the loop position, so pairs also join onto text the caller already
    // had: "a=1" becomes "a=1&k=v".
    if (!out.empty()) out += "&";
    out += encodedName + "=" + encodedValue;
  }
  return true;
}

bool SplitQueryString(const std::string& text, QueryParameterList* pairs) {
  if (pairs == nullptr) return false;
  if (text.empty()) return true;
  for (const std::string& piece : SplitStringByRegex(text, "&")) {
    const std::vector<std::string> parts = SplitStringByRegex(piece, "=");
    // The splitter drops a trailing empty piece, so "b=" has one part and is skipped, as is
    // "d=e=f" with three; "=c" has two and is kept with an empty name.
    if (parts.size() == 2) pairs->emplace_back(parts[0], parts[1]);
  }
  return true;
}

}  // namespace zelvo::kor::internal
