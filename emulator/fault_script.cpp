/*
 * Turns scripted faults into changed replies. The factories fill in a Fault, the script keeps it
 * by path and request number, and ApplyFault lays it over the reply a service has made. The mutex
 * guards each access to the map, and Find returns a copy, so a fault in use stays whole while the
 * script is changed or cleared.
 */
#include "emulator/fault_script.h"

#include <utility>

namespace emulator {

Fault Fault::Status(int status, HeaderList headers, std::string body) {
  Fault fault;
  fault.status = status;
  fault.headers = std::move(headers);
  fault.body = std::move(body);
  return fault;
}

Fault Fault::Busy(int status, int retryAfterSeconds) {
  return Status(status, {{"Retry-After", std::to_string(retryAfterSeconds)}});
}

Fault Fault::Unauthorized() {
  return Status(401, {{"WWW-Authenticate", "Basic realm=\"zov-services\""}});
}

Fault Fault::ProxyAuthenticationRequired() {
  return Status(407, {{"Proxy-Authenticate", "Basic realm=\"zov-services\""}});
}

Fault Fault::Interrupt(Interruption interruption, std::optional<uint64_t> afterBytes) {
  Fault fault;
  fault.interruption = interruption;
  fault.interruptAfterBytes = afterBytes;
  return fault;
}

void ApplyFault(const Fault& fault, const RecordedRequest& request, Reply& reply) {
  // A status replaces the header list as a whole, so the service's ETag and the like go too.
  // Without one, the body and the headers not named by the fault stay.
  if (fault.status) {
    reply.status = *fault.status;
    reply.headers = fault.headers;
    reply.body = ReplyBody::Text(fault.body);
  } else {
    for (const auto& [name, value] : fault.headers) SetHeader(reply.headers, name, value);
  }
  if (fault.changeETag) {
    std::string tag = FindHeader(reply.headers, "ETag");
    // Still a strong tag, only another one.
    if (tag.size() >= 2 && tag.front() == '"' && tag.back() == '"') tag = tag.substr(1, tag.size() - 2);
    // The number goes inside the quotes: "abc" on request 2 becomes "abc-r2".
    SetHeader(reply.headers, "ETag", "\"" + tag + "-r" + std::to_string(request.number) + "\"");
  }
  // Added to a delay the reply already has, whereas an interruption below replaces the reply's
  // own.
  reply.delivery.delayMs += fault.delayMs;
  if (fault.interruption != Interruption::kNone) {
    reply.delivery.interruption = fault.interruption;
    reply.delivery.interruptAfterBytes = fault.interruptAfterBytes;
  }
}

void FaultScript::Add(const std::string& path, size_t number, Fault fault) {
  std::lock_guard lock(mutex_);
  faults_[path].numbered[number] = std::move(fault);
}

void FaultScript::AddBurst(const std::string& path, size_t first, size_t count,
                           const Fault& fault) {
  std::lock_guard lock(mutex_);
  // With first 3 and count 2 this sets requests 3 and 4; a count of 0 sets none. Numbered faults
  // already there are overwritten.
  for (size_t number = first; number < first + count; ++number) {
    faults_[path].numbered[number] = fault;
  }
}

void FaultScript::AddAlways(const std::string& path, Fault fault) {
  std::lock_guard lock(mutex_);
  faults_[path].always = std::move(fault);
}

void FaultScript::Clear() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

std::optional<Fault> FaultScript::Find(const std::string& path, size_t number) const {
  std::lock_guard lock(mutex_);
  const auto found = faults_.find(path);
  if (found == faults_.end()) return std::nullopt;
  const auto numbered = found->second.numbered.find(number);
  // A numbered fault wins over the one for all requests. If the path has neither for this number,
  // the empty `always` is returned, which means no fault.
  if (numbered != found->second.numbered.end()) return numbered->second;
  return found->second.always;
}

}  // namespace emulator
