#ifndef IDENTITY_INFRA_DEVICE_IDENTIFIER_PROVIDER_H_
#define IDENTITY_INFRA_DEVICE_IDENTIFIER_PROVIDER_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace zelvo::kor::internal {

// Kinds of device identifier; any other value is served as kDeviceIdMachine under its own key.
using DeviceIdentifierKind = int32_t;
inline constexpr DeviceIdentifierKind kDeviceIdMachine = 0;
inline constexpr DeviceIdentifierKind kDeviceIdMachineAndUser = 1;
inline constexpr DeviceIdentifierKind kDeviceIdVdi = 2;

// Computes the identifier of a kind once per process and keeps it.
// Thread safety: any thread; the map is guarded by one leaf mutex, not held while computing.
class DeviceIdentifierProvider {
 public:
  static DeviceIdentifierProvider& GetInstance();

  DeviceIdentifierProvider() = default;
  DeviceIdentifierProvider(const DeviceIdentifierProvider&) = delete;
  DeviceIdentifierProvider& operator=(const DeviceIdentifierProvider&) = delete;

  // Kind 0: the machine identifier (64 hex characters); 1: machine, ".", user (129); 2: user.
  // 0 with the text, or the failure of its computation (nothing then kept).
  int GetDeviceId(DeviceIdentifierKind kind, std::string& id);

 private:
  std::mutex mutex_;
  std::map<DeviceIdentifierKind, std::string> ids_;  // guarded by mutex_
};

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_INFRA_DEVICE_IDENTIFIER_PROVIDER_H_
