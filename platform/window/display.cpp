/*
 * Looks for a graphical session in the environment, counting an empty variable as unset.
 */
#include "platform/window/display.h"

#include <cstdlib>

namespace platform {

namespace {

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

}  // namespace

bool HasDisplay() { return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY"); }

}  // namespace platform
