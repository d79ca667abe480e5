/*
 * Publishes the application icon as GTK's default window icon, with or without a progress bar. The
 * icon found on the first call is captured once and lies beneath each later drawing, so bars never
 * pile up. A drawing is made on an image surface, copied to a pixbuf and set as the default icon.
 */
#include <gtk/gtk.h>

#include <algorithm>

#include "platform/window/dock_tile.h"
#include "platform/window/main_thread.h"

namespace platform {
namespace {

// The icon the application had before the first bar, drawn beneath every bar; kept for the
// process's life, like the icon itself.
GdkPixbuf* BaseIcon() {
  static GdkPixbuf* base = [] {
    GList* icons = gtk_window_get_default_icon_list();
    GdkPixbuf* largest = nullptr;
    for (GList* item = icons; item != nullptr; item = item->next) {
      auto* icon = GDK_PIXBUF(item->data);
      if (largest == nullptr || gdk_pixbuf_get_width(icon) > gdk_pixbuf_get_width(largest)) {
        largest = icon;
      }
    }
    // Freeing the list releases its nodes, not the icons; the extra reference keeps this one alive
    // after the default list is replaced.
    GdkPixbuf* kept = largest ? GDK_PIXBUF(g_object_ref(largest)) : nullptr;
    g_list_free(icons);
    return kept;
  }();
  return base;
}

}  // namespace

void SetDockTileBar(bool barVisible, int filledColumns) {
  if (!IsMainThread()) return;
  GdkPixbuf* base = BaseIcon();
  if (!barVisible) {
    // With no captured icon the null list clears the default, bar included.
    GList* icons = base ? g_list_append(nullptr, base) : nullptr;
    gtk_window_set_default_icon_list(icons);
    g_list_free(icons);
    return;
  }
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kDockTileSize, kDockTileSize);
  cairo_t* cr = cairo_create(surface);
  if (base != nullptr) {
    // The width sets the scale of both axes: a 256-pixel icon is drawn at 0.5.
    const double scale = static_cast<double>(kDockTileSize) / gdk_pixbuf_get_width(base);
    cairo_save(cr);
    cairo_scale(cr, scale, scale);
    gdk_cairo_set_source_pixbuf(cr, base, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  // Keeps both widths from going negative: 200 becomes 128 and leaves a black part 0 wide.
  const int filled = std::clamp(filledColumns, 0, kDockTileSize);
  const int top = kDockTileSize - kDockTileBarHeight;
  cairo_set_source_rgb(cr, 0, 1, 0);
  cairo_rectangle(cr, 0, top, filled, kDockTileBarHeight);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_rectangle(cr, filled, top, kDockTileSize - filled, kDockTileBarHeight);
  cairo_fill(cr);
  cairo_destroy(cr);
  GdkPixbuf* icon = gdk_pixbuf_get_from_surface(surface, 0, 0, kDockTileSize, kDockTileSize);
  cairo_surface_destroy(surface);
  gtk_window_set_default_icon(icon);
  g_object_unref(icon);
}

}  // namespace platform
