#ifndef DOWNLOAD_ENGINE_HTTP_HEADER_H_
#define DOWNLOAD_ENGINE_HTTP_HEADER_H_

#include <string>
#include <vector>

namespace dle {

// One request header on its way from the preferences to the request builder.
struct HTTPHeader {
  std::string headerName;
  std::string headerValue;
};

using HTTPHeaderList = std::vector<HTTPHeader>;

}  // namespace dle

#endif  // DOWNLOAD_ENGINE_HTTP_HEADER_H_
