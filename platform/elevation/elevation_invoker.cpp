/*
 * Works out which process and user had this root process started. ReadElevationInvokerSources
 * takes a snapshot of the environment and the process ids, and ElevationInvokerFrom decides from
 * that snapshot alone, so the choice can be tested with made-up values.
 */
#include "platform/elevation/elevation_invoker.h"

#include <unistd.h>

#include <cstdlib>

namespace platform {
namespace {

std::optional<std::string> Environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// A plain decimal number from 1 up to `limit`.
std::optional<unsigned long> ParseId(const std::optional<std::string>& text, unsigned long limit) {
  // Ten digits are enough for kMaxUid, 4294967294, and keep the sum at or below 9999999999, which
  // cannot overflow, so the limit can wait until after the loop.
  if (!text || text->empty() || text->size() > 10) return std::nullopt;
  unsigned long long value = 0;
  for (const char c : *text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned long long>(c - '0');
  }
  if (value > limit) return std::nullopt;
  return static_cast<unsigned long>(value);
}

constexpr unsigned long kMaxPid = 0x3fffffff;
constexpr unsigned long kMaxUid = 0xfffffffe;

}  // namespace

ElevationInvokerSources ReadElevationInvokerSources() {
  ElevationInvokerSources sources;
  sources.elevated = geteuid() == 0;
  sources.helperPid = Environment(kInvokerPidVariable);
  sources.helperUid = Environment(kInvokerUidVariable);
  sources.pkexecUid = Environment("PKEXEC_UID");
  sources.parentPid = getppid();
  return sources;
}

std::optional<ElevationInvoker> ElevationInvokerFrom(const ElevationInvokerSources& sources) {
  if (!sources.elevated) return std::nullopt;
  const std::optional<unsigned long> helperPid = ParseId(sources.helperPid, kMaxPid);
  const std::optional<unsigned long> helperUid = ParseId(sources.helperUid, kMaxUid);
  // ParseId lets 0 through: it is no usable process id, but it is root's user id. Half a pair
  // counts as none.
  if (helperPid && *helperPid > 0 && helperUid) {
    return ElevationInvoker{static_cast<pid_t>(*helperPid), static_cast<uid_t>(*helperUid)};
  }
  const std::optional<unsigned long> pkexecUid = ParseId(sources.pkexecUid, kMaxUid);
  // A parent id of 1 means that the real parent has ended and init has taken over, so it no longer
  // tells who asked.
  if (pkexecUid && sources.parentPid > 1) {
    return ElevationInvoker{sources.parentPid, static_cast<uid_t>(*pkexecUid)};
  }
  return std::nullopt;
}

std::optional<ElevationInvoker> GetElevationInvoker() {
  return ElevationInvokerFrom(ReadElevationInvokerSources());
}

}  // namespace platform
