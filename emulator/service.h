#ifndef EMULATOR_SERVICE_H_
#define EMULATOR_SERVICE_H_

#include <string>

#include "emulator/http_exchange.h"

namespace emulator {

// What a service may know of the server it runs in.
struct ServerInfo {
  std::string baseUrl;  // "http://127.0.0.1:<port>" or "https://..."
};

// One of the maker's network services, played on the routes it is mounted at.
class Service {
 public:
  virtual ~Service() = default;
  // Runs on a server thread, possibly on several at once.
  virtual Reply Answer(const RecordedRequest& request, const ServerInfo& server) = 0;
  // False for a service that stands outside the emulated ones (the control route): its
  // requests are neither recorded nor numbered, and faults do not touch them.
  virtual bool Recorded() const { return true; }
};

}  // namespace emulator

#endif  // EMULATOR_SERVICE_H_
