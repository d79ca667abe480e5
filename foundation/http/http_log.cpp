/*
 * Packs printf-style arguments into a va_list for the logger's LogV.
 */
#include "foundation/http/http_log.h"

void HTTPLog(tarvo::Logger* logger, tarvo::LogLevel level, const char* format, ...) {
  if (logger == nullptr) return;
  va_list args;
  va_start(args, format);
  logger->LogV(level, "", "HTTPConnector", format, args);
  va_end(args);
}
