#ifndef PLATFORM_SETTINGS_RUNNING_BUNDLE_H_
#define PLATFORM_SETTINGS_RUNNING_BUNDLE_H_

#include <string>

namespace platform {

// The running program's executable, read from /proc/self/exe; empty when it cannot be read.
std::string RunningExecutablePath();

// The bundle folder that holds the running executable as <bundle>/Contents/MacOS/<exe>;
// empty for a plain executable outside a bundle.
std::string RunningBundlePath();

// <bundle>/Contents/MacOS/<exe> gives <bundle>; anything else gives the empty text.
std::string BundlePathOfExecutable(const std::string& executablePath);

}  // namespace platform

#endif  // PLATFORM_SETTINGS_RUNNING_BUNDLE_H_
