#ifndef PLATFORM_SYSTEM_MACHINE_IDENTITY_H_
#define PLATFORM_SYSTEM_MACHINE_IDENTITY_H_

#include <string>

#include "platform/system/host_facts.h"

namespace platform {

// The machine's stable serial: /etc/machine-id, else the D-Bus copy in /var/lib/dbus, without
// blanks and line ends. False, with `serial` unchanged, when neither holds one.
bool ReadMachineSerialNumber(const HostFacts& host, std::string& serial);

// The name the user gave the machine (PRETTY_HOSTNAME of /etc/machine-info), else the kernel's
// host name. False, with `name` unchanged, when both are empty or unreadable.
bool ReadMachineDisplayName(const HostFacts& host, std::string& name);

}  // namespace platform

#endif  // PLATFORM_SYSTEM_MACHINE_IDENTITY_H_
