#ifndef FOUNDATION_HTTP_HTTP_LOG_H_
#define FOUNDATION_HTTP_HTTP_LOG_H_

#include "foundation/logging/logger.h"

// One line of the HTTP client: empty tag, sub-tag "HTTPConnector"; nothing without a logger.
void HTTPLog(tarvo::Logger* logger, tarvo::LogLevel level, const char* format, ...)
    TARVO_PRINTF(3, 4);

#endif  // FOUNDATION_HTTP_HTTP_LOG_H_
