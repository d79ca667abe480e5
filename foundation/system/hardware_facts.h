#ifndef FOUNDATION_SYSTEM_HARDWARE_FACTS_H_
#define FOUNDATION_SYSTEM_HARDWARE_FACTS_H_

#include <map>
#include <string>
#include <vector>

#include "platform/system/display_report.h"

namespace tarvo {
class Logger;
}

// The machine the installer runs on, as the hardware summary reports it. Every call asks the
// host again (through platform::CurrentHostFacts, which tests can replace); nothing is cached
// and nothing is logged. Maps and lists are added to: callers pass empty ones. Numbers are
// formatted without the process locale.
// Thread safety: no state; every function may run on any thread.

// One map per display (or per graphics processor without a display): "gpuModelName",
// "vRAMInMB", "widthInPixels", "heightInPixels", "isPrimary".
using DisplayList = std::vector<std::map<std::string, std::string>>;

// "name" (brand), "numberOfCores" and "frequencyInGHz" (two decimals), each only when it could
// be read. The logger is accepted for callers that hand theirs on; the query itself logs
// nothing. Always true.
bool GetCPUDetails(std::map<std::string, std::string>& facts, tarvo::Logger* logger = nullptr);
// The installed memory in whole GiB, the remainder dropped. False when it cannot be read.
bool GetMachineRAM(std::string& gigabytes);
// Volume name to free space in decimal gigabytes with two decimals. False when no volume is
// mounted; true, possibly with nothing added, when none of them could be measured.
bool GetFreeSpaceOnHD(std::map<std::string, std::string>& volumes);
// The name of the volume mounted at "/": its label, or "root" without one. Always true.
bool GetSystemDrive(std::string& name);
// The main screen's density ratio (1 standard, 2 double density); 0 without a screen.
float GetMachineDPI();
// The highest OpenGL major version of any renderer ("0" when none answers), then the displays
// of each graphics processor. False, with `displays` unchanged and the OpenGL text already set,
// when there is no display report or its item list is empty.
bool GetGPUDetails(DisplayList& displays, std::string& openGLVersion);
// The display-list half of GetGPUDetails, over a report already read.
bool AppendDisplaysFromReport(const platform::DisplayReport& report, DisplayList& displays);

#endif  // FOUNDATION_SYSTEM_HARDWARE_FACTS_H_
