#ifndef PLATFORM_WINDOW_PARENT_VIEW_GTK_H_
#define PLATFORM_WINDOW_PARENT_VIEW_GTK_H_

#include <gtk/gtk.h>

#include "platform/window/parent_view.h"

namespace platform {

// The toolkit side of a parent view, for the platform layers that place children in it.
struct ParentView::Impl {
  GtkWidget* window = nullptr;  // owned: the top-level window
  GtkWidget* fixed = nullptr;   // the container children are placed in, owned by the window
  int width = 0;
  int height = 0;
};

}  // namespace platform

#endif  // PLATFORM_WINDOW_PARENT_VIEW_GTK_H_
