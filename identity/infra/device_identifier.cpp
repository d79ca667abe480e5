/*
 * Builds identifier texts for a machine or its console user from SHA-256 digests in hex, and
 * chains them. A decorator takes the text of the identifier it wraps and joins its own part on
 * with a dot, so the innermost part comes first. The joined text is cached for later comparisons.
 */
#include "identity/infra/device_identifier.h"

#include <optional>

#include "identity/infra/text_encoding.h"
#include "platform/session/console_user.h"
#include "platform/system/host_facts.h"
#include "platform/system/machine_identity.h"

namespace zelvo::kor::internal {
namespace {

// The same in every installation: a machine or user without facts still gets a stable text.
constexpr char kMachineFallbackId[] =
    "4f75e8c734996f6e52deb532a21db29aa7f7e0b23fed51b1cb125f1457f0999b";
constexpr char kUserFallbackId[] =
    "3ad1747827492be50a7a6d8156d438a8e942218c74a65b5c4a1c4a834056dd5f";

}  // namespace

// Cannot fail: a missing serial number and a failed hash both end in the fallback, so callers may
// ignore the status.
int GetMachineDeviceId(std::string& id) {
  std::string serial;
  std::string digest;
  if (platform::ReadMachineSerialNumber(platform::CurrentHostFacts(), serial) &&
      GetHashHexString(kHashSha256, serial, digest)) {
    id = digest;
  } else {
    id = kMachineFallbackId;
  }
  return 0;
}

int GetUserDeviceId(std::string& id) {
  const std::optional<platform::ConsoleUser> user = platform::GetConsoleUser();
  if (!user) {
    id = kUserFallbackId;
    return 0;
  }
  std::string machine;
  GetMachineDeviceId(machine);
  // Hashing the name with the machine's id gives one user name different ids on machines with
  // different ids. Unlike the machine id, a failed hash here is reported as 1.
  return GetHashHexString(kHashSha256, user->name + machine, id) ? 0 : 1;
}

std::unique_ptr<DeviceIdentifier> DeviceIdentifierImpl::Create() {
  return std::make_unique<DeviceIdentifierImpl>();
}

int DeviceIdentifierImpl::GetId(std::string& id) {
  id = id_;
  return 0;
}

int DeviceIdentifierImpl::Compare(const std::string& text, bool& equal) {
  // An empty id matches nothing, not even an empty text.
  equal = !id_.empty() && id_ == text;
  return equal ? 0 : 1;
}

BaseDeviceIdentifierDecorator::BaseDeviceIdentifierDecorator(
    std::unique_ptr<DeviceIdentifier> wrapped)
    : wrapped_(std::move(wrapped)) {}

// The own part comes first, so a failure leaves id and the cache untouched. Wrapped text "A" and
// part "B" give "A.B"; with no wrapped text the result is "B", without a dot.
int BaseDeviceIdentifierDecorator::GetId(std::string& id) {
  std::string part;
  if (GetOwnPart(part) != 0) return 1;
  std::string text;
  if (wrapped_ != nullptr) wrapped_->GetId(text);
  if (!text.empty()) text += ".";
  text += part;
  cached_ = text;
  id = text;
  return 0;
}

int BaseDeviceIdentifierDecorator::Compare(const std::string& text, bool& equal) {
  equal = false;
  // The text is computed on first use; later comparisons use the cache until GetId refreshes it.
  if (cached_.empty()) {
    std::string ignored;
    if (const int status = GetId(ignored); status != 0) return status;
  }
  equal = cached_ == text;
  return equal ? 0 : 1;
}

std::unique_ptr<DeviceIdentifier> DeviceIdentifierForDevice::Create(
    std::unique_ptr<DeviceIdentifier> wrapped) {
  return std::make_unique<DeviceIdentifierForDevice>(std::move(wrapped));
}

int DeviceIdentifierForDevice::GetOwnPart(std::string& part) { return GetMachineDeviceId(part); }

std::unique_ptr<DeviceIdentifier> DeviceIdentifierForUser::Create(
    std::unique_ptr<DeviceIdentifier> wrapped) {
  return std::make_unique<DeviceIdentifierForUser>(std::move(wrapped));
}

int DeviceIdentifierForUser::GetOwnPart(std::string& part) { return GetUserDeviceId(part); }

std::unique_ptr<DeviceIdentifier> DeviceIdentifierForVDI::Create(
    std::unique_ptr<DeviceIdentifier> wrapped) {
  return std::make_unique<DeviceIdentifierForVDI>(std::move(wrapped));
}

// The same part as DeviceIdentifierForUser gives.
int DeviceIdentifierForVDI::GetOwnPart(std::string& part) { return GetUserDeviceId(part); }

}  // namespace zelvo::kor::internal
