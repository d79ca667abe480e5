#ifndef TESTS_SUPPORT_HEADLESS_DISPLAY_H_
#define TESTS_SUPPORT_HEADLESS_DISPLAY_H_

// What the tests of windows and web views need before the toolkit starts. Test code only.

#include <cstdlib>

namespace testing_support {

// Software rendering on the X display of the test run (started by `./dev test` when there is
// none), without the accessibility bus. Variables already set are kept.
inline void UseHeadlessRendering() {
  setenv("GDK_BACKEND", "x11", 0);
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  setenv("NO_AT_BRIDGE", "1", 0);
}

}  // namespace testing_support

#endif  // TESTS_SUPPORT_HEADLESS_DISPLAY_H_
