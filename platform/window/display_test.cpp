/*
 * Checks the display test against a table of unset, empty and filled environment variables.
 */
#include "platform/window/display.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace {

void SetOrUnset(const char* name, const char* value) {
  // Null removes the variable while "" leaves it set but empty, two states the table tells apart.
  if (value) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

TEST(DisplayTest, EitherDisplayVariableMakesADisplay) {
  const struct {
    const char* x11;
    const char* wayland;
    bool expected;
  } cases[] = {
      {nullptr, nullptr, false},    {"", "", false},         {":0", nullptr, true},
      {nullptr, "wayland-0", true}, {"", "wayland-0", true},
  };
  for (const auto& c : cases) {
    // Both variables are written for each row, so neither the caller's environment nor the
    // previous row shows through.
    SetOrUnset("DISPLAY", c.x11);
    SetOrUnset("WAYLAND_DISPLAY", c.wayland);
    EXPECT_EQ(c.expected, platform::HasDisplay())
        << (c.x11 ? c.x11 : "(unset)") << " " << (c.wayland ? c.wayland : "(unset)");
  }
}

}  // namespace
