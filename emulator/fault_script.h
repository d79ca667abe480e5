#ifndef EMULATOR_FAULT_SCRIPT_H_
#define EMULATOR_FAULT_SCRIPT_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "emulator/http_exchange.h"

namespace emulator {

// A scripted misbehaviour for one request. Fields combine: a fault may, say, delay a reply,
// change its ETag and reset the connection half-way through the body.
struct Fault {
  // Replaces the service's whole answer by this status, `headers` and `body`.
  std::optional<int> status;
  std::string body;
  // Without `status`: set on the service's answer, each replacing the headers of its name
  // (so a wrong "Content-Range" or "Content-Length" is sent as given).
  HeaderList headers;
  int delayMs = 0;
  Interruption interruption = Interruption::kNone;
  // Body bytes sent before the interruption; none: not even the response head is sent.
  std::optional<uint64_t> interruptAfterBytes;
  // The service answers as if the request had no "Range": a whole 200 to a ranged request.
  bool ignoreRange = false;
  // The answer's ETag gets the request number, so that it differs from one request to the next.
  bool changeETag = false;

  static Fault Status(int status, HeaderList headers = {}, std::string body = "");
  // 503 or 429 with "Retry-After" in seconds.
  static Fault Busy(int status, int retryAfterSeconds);
  // 401 asking for Basic server credentials.
  static Fault Unauthorized();
  // 407 asking for Basic proxy credentials.
  static Fault ProxyAuthenticationRequired();
  static Fault Interrupt(Interruption interruption, std::optional<uint64_t> afterBytes);
};

// Changes the service's answer as the fault says. `request` is the request as received.
void ApplyFault(const Fault& fault, const RecordedRequest& request, Reply& reply);

// Faults by path and request number (the request's place among those to its path, from 1;
// every method counts). Thread-safe; scripts may change while requests are served.
class FaultScript {
 public:
  // Replaces the fault of that request, if any.
  void Add(const std::string& path, size_t number, Fault fault);
  // The same fault for requests first .. first + count - 1.
  void AddBurst(const std::string& path, size_t first, size_t count, const Fault& fault);
  // Every request to the path that has no numbered fault of its own.
  void AddAlways(const std::string& path, Fault fault);
  void Clear();

  std::optional<Fault> Find(const std::string& path, size_t number) const;

 private:
  struct PathFaults {
    std::map<size_t, Fault> numbered;
    std::optional<Fault> always;
  };
  mutable std::mutex mutex_;
  std::map<std::string, PathFaults> faults_;
};

}  // namespace emulator

#endif  // EMULATOR_FAULT_SCRIPT_H_
