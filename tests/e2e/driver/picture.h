#ifndef TESTS_E2E_DRIVER_PICTURE_H_
#define TESTS_E2E_DRIVER_PICTURE_H_

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>

namespace demo_driver {

struct PixbufUnref {
  void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using Picture = std::unique_ptr<GdkPixbuf, PixbufUnref>;

// The part of a picture a view covers, in the picture's pixels.
struct Area {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// True when every pixel of `area` (clipped to the picture) has one colour, or the area is empty:
// a view that has not painted its page yet.
bool IsBlank(const GdkPixbuf* picture, Area area);

// True when both pictures have the same size and pixels.
bool SamePicture(const GdkPixbuf* a, const GdkPixbuf* b);

}  // namespace demo_driver

#endif  // TESTS_E2E_DRIVER_PICTURE_H_
