#include "identity/infra/rc4.h"

#include <array>
#include <cstdint>
#include <utility>

namespace zelvo::kor::internal {
namespace {

// The key sizes the platform's RC4 accepts.
constexpr size_t kMinKeyBytes = 1;
constexpr size_t kMaxKeyBytes = 512;

int Rc4(std::string_view data, std::string_view key, std::string& result) {
  if (key.size() < kMinKeyBytes || key.size() > kMaxKeyBytes) return 1;
  std::array<uint8_t, 256> state{};
  for (size_t i = 0; i < state.size(); ++i) state[i] = static_cast<uint8_t>(i);
  uint8_t j = 0;
  for (size_t i = 0; i < state.size(); ++i) {
    j = static_cast<uint8_t>(j + state[i] + static_cast<uint8_t>(key[i % key.size()]));
    std::swap(state[i], state[j]);
  }
  std::string output(data.size(), '\0');
  uint8_t x = 0;
  uint8_t y = 0;
  for (size_t n = 0; n < data.size(); ++n) {
    x = static_cast<uint8_t>(x + 1);
    y = static_cast<uint8_t>(y + state[x]);
    std::swap(state[x], state[y]);
    const uint8_t keystream = state[static_cast<uint8_t>(state[x] + state[y])];
    output[n] = static_cast<char>(static_cast<uint8_t>(data[n]) ^ keystream);
  }
  result = std::move(output);
  return 0;
}

}  // namespace

int RC4Encrypt(std::string_view data, std::string_view key, std::string& result) {
  return Rc4(data, key, result);
}

int RC4Decrypt(std::string_view data, std::string_view key, std::string& result) {
  return Rc4(data, key, result);
}

}  // namespace zelvo::kor::internal
