#ifndef IDENTITY_INFRA_DEVICE_IDENTIFIER_H_
#define IDENTITY_INFRA_DEVICE_IDENTIFIER_H_

#include <memory>
#include <string>

// Stable texts that identify the machine, and the machine with its console user: the same in
// every process on the machine, so what one process stored the next can read. Statuses: 0
// success, 1 failure. The objects are not shared between threads.
namespace zelvo::kor::internal {

// SHA-256 (hex) of the machine's serial, or a fixed fallback when the serial cannot be read.
// Always 0.
int GetMachineDeviceId(std::string& id);
// SHA-256 (hex) of the console user's name followed by the machine identifier, or a fixed
// fallback without a console user.
int GetUserDeviceId(std::string& id);

class DeviceIdentifier {
 public:
  virtual ~DeviceIdentifier() = default;
  virtual int GetId(std::string& id) = 0;
  // 0 with `equal` true when `text` is this identifier; 1 otherwise.
  virtual int Compare(const std::string& text, bool& equal) = 0;
};

// The innermost identifier: an empty text, so a chain of decorators starts with nothing.
class DeviceIdentifierImpl : public DeviceIdentifier {
 public:
  static std::unique_ptr<DeviceIdentifier> Create();

  int GetId(std::string& id) override;
  int Compare(const std::string& text, bool& equal) override;

 private:
  std::string id_;
};

// Appends one part to the identifier it wraps (and owns), joined by "." when that is not empty.
class BaseDeviceIdentifierDecorator : public DeviceIdentifier {
 public:
  explicit BaseDeviceIdentifierDecorator(std::unique_ptr<DeviceIdentifier> wrapped);

  int GetId(std::string& id) override;
  int Compare(const std::string& text, bool& equal) override;

 protected:
  virtual int GetOwnPart(std::string& part) = 0;

 private:
  std::string cached_;
  std::unique_ptr<DeviceIdentifier> wrapped_;
};

// Appends the machine identifier.
class DeviceIdentifierForDevice : public BaseDeviceIdentifierDecorator {
 public:
  static std::unique_ptr<DeviceIdentifier> Create(std::unique_ptr<DeviceIdentifier> wrapped);
  using BaseDeviceIdentifierDecorator::BaseDeviceIdentifierDecorator;

 protected:
  int GetOwnPart(std::string& part) override;
};

// Appends the user identifier.
class DeviceIdentifierForUser : public BaseDeviceIdentifierDecorator {
 public:
  static std::unique_ptr<DeviceIdentifier> Create(std::unique_ptr<DeviceIdentifier> wrapped);
  using BaseDeviceIdentifierDecorator::BaseDeviceIdentifierDecorator;

 protected:
  int GetOwnPart(std::string& part) override;
};

// Appends the user identifier, for virtual-desktop installations.
class DeviceIdentifierForVDI : public BaseDeviceIdentifierDecorator {
 public:
  static std::unique_ptr<DeviceIdentifier> Create(std::unique_ptr<DeviceIdentifier> wrapped);
  using BaseDeviceIdentifierDecorator::BaseDeviceIdentifierDecorator;

 protected:
  int GetOwnPart(std::string& part) override;
};

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_INFRA_DEVICE_IDENTIFIER_H_
