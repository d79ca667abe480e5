// Sign-in redirects as the identity library reads them: the URL's query, the "device_token"
// parameter in it (or the whole input, when there is none) and that token's JSON claims.

#include <cstdint>
#include <string>

#include "identity/infra/device_token_parser.h"
#include "identity/infra/http_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelvo::kor::internal;
  const std::string url(reinterpret_cast<const char*>(data), size);
  QueryParameterList pairs;
  SplitQueryString(url, &pairs);
  std::string token;
  if (ExtractDeviceTokenFromUrl(url, token) != kDeviceTokenFound) token = url;
  std::string deviceId;
  std::string userId;
  std::string tokenId;
  std::string clientId;
  DeviceTokenParser::ParseDeviceToken(token, deviceId, userId, tokenId, clientId);
  return 0;
}
