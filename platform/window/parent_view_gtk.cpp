/*
 * Builds a parent view from two GTK widgets, an offscreen window and a fixed container inside it.
 * The size is stored beside them, so reading it back gives the last value set, not the toolkit's
 * allocation.
 */
#include "platform/window/parent_view.h"

#include "platform/window/parent_view_gtk.h"

namespace platform {

std::unique_ptr<ParentView> ParentView::CreateOffscreen(int width, int height) {
  auto impl = std::make_unique<Impl>();
  impl->window = gtk_offscreen_window_new();
  impl->fixed = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(impl->window), impl->fixed);
  auto view = std::make_unique<ParentView>(std::move(impl));
  view->SetSize(width, height);
  gtk_widget_show_all(view->impl_->window);
  return view;
}

ParentView::ParentView(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Destroying the window also destroys the container and the children still placed in it.
ParentView::~ParentView() { gtk_widget_destroy(impl_->window); }

int ParentView::Width() const { return impl_->width; }

int ParentView::Height() const { return impl_->height; }

void ParentView::SetSize(int width, int height) {
  impl_->width = width;
  impl_->height = height;
  // The request sets the container's minimum size; the window needs its own resize to follow,
  // above all when shrinking.
  gtk_widget_set_size_request(impl_->fixed, width, height);
  gtk_window_resize(GTK_WINDOW(impl_->window), width, height);
}

}  // namespace platform
