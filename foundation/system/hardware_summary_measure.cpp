/*
 * Collects the facts for the hardware summary and stores them as JSON strings. OperatingSystem
 * returns its own object, while Measure passes one shared object through a series of Add helpers,
 * each of which asks one or more queries and writes its member only once it has a result to store.
 * Failed queries are mostly logged and skipped, so the caller must expect missing members. The
 * helpers do not depend on each other's members, but their order decides what is kept when one of
 * them throws.
 */
#include "foundation/system/hardware_summary_measure.h"

#include <exception>
#include <map>
#include <string>

#include "foundation/files/file_utils.h"
#include "foundation/system/hardware_facts.h"
#include "foundation/system/os_facts.h"
#include "foundation/text/string_utils.h"

namespace hardware_summary {
namespace {

constexpr const char* kDesktopAppBundle = "ZOV/Orvane.app";

void LogFailure(tarvo::Logger* logger, const char* query) {
  tarvo::LogTo(logger, tarvo::kLogLevelError, kLogSubTag,
               "In HardwareUtils::FetchHardwareSummary. %s API Failed", query);
}

void LogFetched(tarvo::Logger* logger, const char* what) {
  tarvo::LogTo(logger, tarvo::kLogLevelDebug, kLogSubTag,
               "HardwareUtils::FetchHardwareSummary | fetched %s", what);
}

void AddVolumes(Json::Value& summary, tarvo::Logger* logger) {
  std::map<std::string, std::string> volumes;
  // GetFreeSpaceOnHD also returns true when volumes are mounted but none could be measured, so the
  // empty map has to be tested separately.
  if (!GetFreeSpaceOnHD(volumes) || volumes.empty()) {
    LogFailure(logger, "GetFreeSpaceOnHD");
    return;
  }
  LogFetched(logger, "free space on HD");
  std::string systemDrive;
  // Without the system drive's name no volume could be marked as primary, so the whole list is
  // left out.
  if (!GetSystemDrive(systemDrive)) {
    LogFailure(logger, "GetSystemDrive");
    return;
  }
  LogFetched(logger, "system drive");
  Json::Value list(Json::arrayValue);
  for (const auto& [name, freeSpace] : volumes) {
    Json::Value volume(Json::objectValue);
    volume["isPrimary"] = systemDrive.find(name) != std::string::npos ? "true" : "false";
    volume["name"] = name;
    volume["freeSpaceInGB"] = freeSpace;
    list.append(volume);
  }
  // Stored only when complete, so an exception in the loop leaves no partial list in the summary.
  summary["volumes"] = list;
}

void AddMemory(Json::Value& summary, tarvo::Logger* logger) {
  std::string gigabytes;
  if (!GetMachineRAM(gigabytes) || gigabytes.empty()) {
    LogFailure(logger, "GetMachineRAM");
    return;
  }
  LogFetched(logger, "machine RAM");
  summary["ramInGB"] = gigabytes;
}

void AddProcessor(Json::Value& summary, tarvo::Logger* logger) {
  std::map<std::string, std::string> facts;
  // GetCPUDetails returns true even when it read nothing; the empty map is what reveals that case.
  if (!GetCPUDetails(facts, logger) || facts.empty()) {
    LogFailure(logger, "GetCPUDetails");
    return;
  }
  LogFetched(logger, "CPU details");
  Json::Value processor(Json::objectValue);
  for (const auto& [key, value] : facts) processor[key] = value;
  summary["processor"] = processor;
}

void AddDensityRatio(Json::Value& summary, tarvo::Logger* logger) {
  std::string ratio;
  // There is no failure path: without a screen the ratio is 0, and the member is still written.
  StringUtils::utilDoubleToString(ratio, static_cast<double>(GetMachineDPI()));
  summary["dpiRatio"] = ratio;
  LogFetched(logger, "machine DPI");
}

void AddGraphics(Json::Value& summary, tarvo::Logger* logger) {
  DisplayList displays;
  std::string openGLVersion;
  // The OpenGL text may already be set when this fails, but it is stored only below, so a failed
  // display report leaves out both members.
  if (!GetGPUDetails(displays, openGLVersion)) {
    LogFailure(logger, "GetGPUDetails");
    return;
  }
  LogFetched(logger, "GPU details");
  // A version of "0", meaning that no renderer answered, is not empty and is therefore written.
  if (!openGLVersion.empty()) summary["openGLVersion"] = openGLVersion;
  Json::Value list(Json::arrayValue);
  for (const std::map<std::string, std::string>& display : displays) {
    if (display.empty()) continue;
    Json::Value entry(Json::objectValue);
    for (const auto& [key, value] : display) entry[key] = value;
    list.append(entry);
  }
  // The query can succeed without adding a display, when every report item is blank; the member is
  // then absent, not an empty array.
  if (!list.empty()) summary["displays"] = list;
}

void AddDesktopAppVersion(Json::Value& summary, tarvo::Logger* logger) {
  std::string path;
  // A missing application is a normal state, so this returns without logging a failure.
  if (!FileUtils::GetFolderPath(FOLDER_ORVANE_UTILITY, path) ||
      !FileUtils::AppendPathComponent(path, kDesktopAppBundle) || !FileUtils::PathExists(path)) {
    return;
  }
  std::string version;
  if (!FileUtils::GetBundleShortVersion(path, version)) return;
  LogFetched(logger, "ZOV path");
  summary["zovVersion"] = version;
}

}  // namespace

// The version text and the name both need the version that is read first, so its failure skips
// them, while the bitness is asked for regardless. Nothing is caught here: an exception passes to
// the caller, unlike in Measure.
Json::Value OperatingSystem(tarvo::Logger* logger) {
  Json::Value os(Json::objectValue);
  os["type"] = "mac";
  OSVersion version;
  if (!GetCurrentOSVersion(version)) {
    LogFailure(logger, "GetCurrentOSVersion");
  } else {
    LogFetched(logger, "current OS version");
    std::string text;
    if (!GetOSVersionStringFromOSVersion(version, text) || text.empty()) {
      LogFailure(logger, "GetOSVersionStringFromOSVersion");
    } else {
      os["version"] = text;
    }
    std::string name;
    if (!GetCurrentOSName(version, name) || name.empty()) {
      LogFailure(logger, "GetCurrentOSName");
    } else {
      os["name"] = name;
    }
  }
  int32_t bitness = 0;
  if (!GetCurrentOSBitness(bitness)) {
    LogFailure(logger, "GetCurrentOSBitness");
  } else {
    LogFetched(logger, "OS bitness");
    os["architecture"] = std::to_string(bitness);
  }
  return os;
}

void Measure(Json::Value& summary, tarvo::Logger* logger) {
  // One try block covers all the steps, so an exception also skips those after it. If AddGraphics
  // throws, the volumes, memory, processor and density ratio remain, but the desktop application's
  // version is never looked up.
  try {
    AddVolumes(summary, logger);
    AddMemory(summary, logger);
    AddProcessor(summary, logger);
    AddDensityRatio(summary, logger);
    AddGraphics(summary, logger);
    AddDesktopAppVersion(summary, logger);
  } catch (const std::exception&) {
    tarvo::LogTo(
        logger, tarvo::kLogLevelError, kLogSubTag,
        "In HardwareUtils::FetchHardwareSummary. Exception in fetching additional summary.");
  }
}

}  // namespace hardware_summary
