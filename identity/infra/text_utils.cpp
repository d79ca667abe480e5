#include "identity/infra/text_utils.h"

#include <algorithm>
#include <mutex>
#include <random>

#include "identity/infra/platform_facts.h"

namespace zelvo::kor::internal {
namespace {

constexpr char kRandomIdCharacters[] =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr size_t kRandomIdLength = 36;

std::string ShuffledId() {
  // One generator for the process, seeded once from the system's random device.
  static std::mutex mutex;
  static std::mt19937 generator{std::random_device{"/dev/urandom"}()};
  std::string characters = kRandomIdCharacters;
  {
    const std::lock_guard lock(mutex);
    std::shuffle(characters.begin(), characters.end(), generator);
  }
  return characters.substr(0, kRandomIdLength);
}

}  // namespace

std::string GenerateRandomId() {
  std::string uuid;
  if (GenerateUuid(uuid) == 0 && !uuid.empty()) return uuid;
  return ShuffledId();
}

}  // namespace zelvo::kor::internal
