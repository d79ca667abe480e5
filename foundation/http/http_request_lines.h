#ifndef FOUNDATION_HTTP_HTTP_REQUEST_LINES_H_
#define FOUNDATION_HTTP_HTTP_REQUEST_LINES_H_

#include <string>
#include <string_view>
#include <vector>

#include "foundation/http/http_connector_types.h"

// True for a non-empty HTTP token: what a method or a header name may be made of.
bool IsHTTPToken(std::string_view text);

// The request's header lines ("Name: value"): the client's defaults where the caller's map has
// no entry of exactly that name, then every caller header whose name and value are both
// non-empty, then "Content-Length" when a body goes out. A later line replaces an earlier one
// whose name differs only in letter case, so a name is never sent twice. False when a caller
// header could change the request's framing: a name that is no token, or a value with a line
// break or NUL.
bool BuildRequestHeaderLines(const HTTPConnectorRequest& request, bool sendsBody,
                             std::vector<std::string>& lines);

#endif  // FOUNDATION_HTTP_HTTP_REQUEST_LINES_H_
