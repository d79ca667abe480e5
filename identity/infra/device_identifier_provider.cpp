/*
 * Builds the decorator chain for a kind, asks it for the text and keeps the result in a map, so
 * later calls for that kind skip the chain.
 */
#include "identity/infra/device_identifier_provider.h"

#include <memory>

#include "identity/infra/device_identifier.h"

namespace zelvo::kor::internal {
namespace {

std::unique_ptr<DeviceIdentifier> ChainFor(DeviceIdentifierKind kind) {
  switch (kind) {
    case kDeviceIdMachineAndUser:
      return DeviceIdentifierForUser::Create(
          DeviceIdentifierForDevice::Create(DeviceIdentifierImpl::Create()));
    case kDeviceIdVdi:
      return DeviceIdentifierForVDI::Create(DeviceIdentifierImpl::Create());
    default:
      return DeviceIdentifierForDevice::Create(DeviceIdentifierImpl::Create());
  }
}

}  // namespace

DeviceIdentifierProvider& DeviceIdentifierProvider::GetInstance() {
  static DeviceIdentifierProvider instance;
  return instance;
}

int DeviceIdentifierProvider::GetDeviceId(DeviceIdentifierKind kind, std::string& id) {
  {
    const std::lock_guard lock(mutex_);
    const auto found = ids_.find(kind);
    if (found != ids_.end() && !found->second.empty()) {
      id = found->second;
      return 0;
    }
  }
  // The mutex is free from here until the store, so two threads may both compute a kind that is
  // not kept yet; each returns its own text and the later store stays in the map.
  id.clear();
  std::string computed;
  if (const int status = ChainFor(kind)->GetId(computed); status != 0) return status;
  const std::lock_guard lock(mutex_);
  ids_[kind] = computed;
  id = computed;
  return 0;
}

}  // namespace zelvo::kor::internal
