#ifndef FOUNDATION_HTTP_PROXY_DETECTION_H_
#define FOUNDATION_HTTP_PROXY_DETECTION_H_

#include "platform/proxy/proxy_settings.h"

namespace tarvo {
class Logger;
}

// Says which kind of proxy the machine has, at the start of every exchange. Only host and
// port are written, never the user information of a proxy setting.
void LogProxyDetection(const platform::ProxySettings& settings, tarvo::Logger* logger);

#endif  // FOUNDATION_HTTP_PROXY_DETECTION_H_
