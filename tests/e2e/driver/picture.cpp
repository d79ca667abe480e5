/*
 * Compares GdkPixbuf pixels with memcmp: IsBlank holds each pixel of an area against its first,
 * SamePicture holds two pictures together row by row. Both step between rows by the rowstride and
 * take the compared length from RowBytes.
 */
#include "tests/e2e/driver/picture.h"

#include <algorithm>
#include <cstring>

namespace demo_driver {
namespace {

size_t RowBytes(const GdkPixbuf* picture, int width) {
  const int bits = gdk_pixbuf_get_bits_per_sample(picture) * gdk_pixbuf_get_n_channels(picture);
  return static_cast<size_t>(width) * static_cast<size_t>(bits) / 8;
}

}  // namespace

bool IsBlank(const GdkPixbuf* picture, Area area) {
  // Clips the area to the picture: x = -10 with width 30 gives left 0 and right 20 when the
  // picture is at least that wide.
  const int left = std::max(area.x, 0);
  const int top = std::max(area.y, 0);
  const int right = std::min(area.x + area.width, gdk_pixbuf_get_width(picture));
  const int bottom = std::min(area.y + area.height, gdk_pixbuf_get_height(picture));
  // Must come before `first` is worked out, which for an empty area could point outside the
  // pixels.
  if (left >= right || top >= bottom) return true;
  const guint8* pixels = gdk_pixbuf_read_pixels(picture);
  const size_t stride = static_cast<size_t>(gdk_pixbuf_get_rowstride(picture));
  const size_t pixel = RowBytes(picture, 1);
  const guint8* first = pixels + top * stride + left * pixel;
  for (int y = top; y < bottom; ++y) {
    const guint8* row = pixels + y * stride + left * pixel;
    for (int x = 0; x < right - left; ++x) {
      if (std::memcmp(row + x * pixel, first, pixel) != 0) return false;
    }
  }
  return true;
}

bool SamePicture(const GdkPixbuf* a, const GdkPixbuf* b) {
  const int width = gdk_pixbuf_get_width(a);
  const int height = gdk_pixbuf_get_height(a);
  // The loop below uses a's height and row length for both pictures, so size and format have to
  // agree first.
  if (width != gdk_pixbuf_get_width(b) || height != gdk_pixbuf_get_height(b) ||
      gdk_pixbuf_get_n_channels(a) != gdk_pixbuf_get_n_channels(b) ||
      gdk_pixbuf_get_bits_per_sample(a) != gdk_pixbuf_get_bits_per_sample(b)) {
    return false;
  }
  // Only the pixels count: the padding at a row's end may differ.
  const size_t row = RowBytes(a, width);
  for (int y = 0; y < height; ++y) {
    if (std::memcmp(gdk_pixbuf_read_pixels(a) + y * gdk_pixbuf_get_rowstride(a),
                    gdk_pixbuf_read_pixels(b) + y * gdk_pixbuf_get_rowstride(b), row) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace demo_driver
