#ifndef IDENTITY_INFRA_HTTP_UTILS_H_
#define IDENTITY_INFRA_HTTP_UTILS_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Helpers around the identity library's HTTP exchanges. No state; any thread.
namespace zelvo::kor::internal {

// Ordered (name, value) pairs: request and response headers, query parameters.
using HttpHeaderList = std::vector<std::pair<std::string, std::string>>;
using QueryParameterList = HttpHeaderList;

// The value of the first header whose name equals `name` byte for byte (the names are as the
// server sent them). False, with `value` unchanged, when there is none.
bool FindHeaderValue(const HttpHeaderList& headers, const std::string& name, std::string& value);

// The raw value of `name` in the URL's query (after the first "?", before a "#"): the text after
// the first "name=" found anywhere in the query up to the next "&". Not percent-decoded; a
// plain substring search, so "token" also finds "device_token=". Empty when absent.
std::string GetQueryParameterValue(const std::string& url, const std::string& name);

// What a sign-in redirect carried.
enum DeviceTokenUrlResult : int32_t {
  kDeviceTokenFound = 0,
  kAccessDenied = 1,
  kInvalidRequest = 2,
  kInvalidClient = 3,
  kUnauthorizedClient = 4,
  kUnsupportedGrantType = 5,
  kInvalidScope = 6,
  kUnknownUrlError = 7,
};

// 0 and the non-empty "device_token" parameter; otherwise the "error" parameter's number (7
// for any other or none), with `deviceToken` unchanged.
int32_t ExtractDeviceTokenFromUrl(const std::string& url, std::string& deviceToken);

// Appends "name=value" pairs, form-encoded and joined by "&", to `out`. False without a list.
bool BuildQueryString(const QueryParameterList* pairs, std::string& out);
// Appends the "name=value" pieces of `text` that split into exactly two parts (not decoded).
// False without a list.
bool SplitQueryString(const std::string& text, QueryParameterList* pairs);

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_INFRA_HTTP_UTILS_H_
