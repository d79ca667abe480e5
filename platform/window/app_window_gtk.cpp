/*
 * Implements the application window with GTK: a top-level window holds an overlay, with the
 * container for web views at the bottom and, when there is no system title bar, drawn buttons on
 * top. Create builds the widgets and connects signal handlers that are given the address of one
 * heap-allocated state object; that object must stay in place until the destructor has
 * disconnected them. Closing by the desktop, by the drawn button or by request goes through one
 * function that may be vetoed and hides the window. The content size is written when GTK lays the
 * container out and read back from there.
 */
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <utility>

#include "platform/window/app_window.h"
#include "platform/window/main_thread.h"
#include "platform/window/parent_view_gtk.h"

namespace platform {
namespace {

// Twice the 7px border radius in the style below, which is what makes a square button a disc;
// change the two together.
constexpr int kButtonSize = 14;
// Drawn as the platform draws them: three small coloured discs.
constexpr char kButtonCss[] =
    "button { min-width: 0; min-height: 0; padding: 0; margin: 0; border: none;"
    " border-radius: 7px; box-shadow: none; background-image: none; }"
    "button.close { background-color: #ff5f57; }"
    "button.minimise { background-color: #febc2e; }"
    "button.zoom { background-color: #28c840; }"
    "button:disabled { background-color: #d0d0d0; }";

// A parsed accelerator. The key is stored in lower case and is never 0, because Create skips
// accelerators that do not parse.
struct Shortcut {
  guint key = 0;
  GdkModifierType modifiers = static_cast<GdkModifierType>(0);
  std::function<void()> action;
};

// The state shared by the window object and its signal handlers, which hold its raw address.
struct Impl {
  AppWindowOptions options;
  std::unique_ptr<ParentView> content;  // owns the top-level window
  GtkWidget* window = nullptr;
  GtkWidget* overlay = nullptr;
  // The order must match the values of WindowButton, which ButtonOf uses as an index, and the
  // class names in AddWindowButtons.
  std::array<GtkWidget*, 3> buttons{};  // close, minimise, zoom; null with a title bar
  std::vector<Shortcut> shortcuts;
};

// The handler runs while the window is still shown; when it returns false nothing changes. Without
// a handler the first test fails and the window hides.
void HandleCloseRequest(Impl& impl) {
  if (impl.options.onCloseRequest && !impl.options.onCloseRequest()) return;
  gtk_widget_hide(impl.window);
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  HandleCloseRequest(*static_cast<Impl*>(data));
  return TRUE;  // the window is only ever hidden, never destroyed by the desktop
}

// Runs before GTK's own key handling, which passes the key to the focused widget. TRUE therefore
// keeps a shortcut from the page, and FALSE lets other keys through. The first matching shortcut
// wins.
gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto& impl = *static_cast<Impl*>(data);
  // Shift or Caps Lock delivers an upper-case key, while shortcuts are stored in lower case.
  const guint key = gdk_keyval_to_lower(event->keyval);
  // Drops the bits of Caps Lock, Num Lock and the pointer buttons: Ctrl+Q with Num Lock on still
  // compares as plain Ctrl.
  const auto modifiers =
      static_cast<GdkModifierType>(event->state & gtk_accelerator_get_default_mod_mask());
  for (const Shortcut& shortcut : impl.shortcuts) {
    // The modifiers must be equal, not merely included: Ctrl+Shift+Q does not trigger a shortcut
    // for Ctrl+Q.
    if (shortcut.key == key && shortcut.modifiers == modifiers) {
      shortcut.action();
      return TRUE;
    }
  }
  return FALSE;
}

gboolean OnWindowState(GtkWidget* widget, GdkEventWindowState* event, gpointer data) {
  auto& impl = *static_cast<Impl*>(data);
  // The event comes after the change, so full screen is undone rather than prevented. Leaving it
  // sends another event without this bit, so this does not loop.
  if (impl.options.noFullScreen && (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN)) {
    gtk_window_unfullscreen(GTK_WINDOW(widget));
  }
  return FALSE;
}

void OnContentAllocate(GtkWidget*, GdkRectangle* allocation, gpointer data) {
  auto& impl = *static_cast<Impl*>(data);
  ParentView::Impl& content = impl.content->impl();
  // GTK also allocates when nothing has changed size. The stored size starts as the one in the
  // options, so a first layout at exactly that size is not reported either.
  if (content.width == allocation->width && content.height == allocation->height) return;
  // Stored before onResize is called, so a handler that asks for ContentBounds gets the new size.
  content.width = allocation->width;
  content.height = allocation->height;
  if (impl.options.onResize) impl.options.onResize();
}

// One handler serves the three buttons and tells them apart by pointer; what is neither close nor
// minimise is zoom. Close can be vetoed just as the desktop's close can.
void OnButtonClicked(GtkButton* button, gpointer data) {
  auto& impl = *static_cast<Impl*>(data);
  if (GTK_WIDGET(button) == impl.buttons[0]) {
    HandleCloseRequest(impl);
  } else if (GTK_WIDGET(button) == impl.buttons[1]) {
    gtk_window_iconify(GTK_WINDOW(impl.window));
  } else if (gtk_window_is_maximized(GTK_WINDOW(impl.window))) {
    gtk_window_unmaximize(GTK_WINDOW(impl.window));
  } else {
    gtk_window_maximize(GTK_WINDOW(impl.window));
  }
}

void AddWindowButtons(Impl& impl) {
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kButtonCss, -1, nullptr);
  constexpr const char* kClasses[] = {"close", "minimise", "zoom"};
  for (size_t i = 0; i < impl.buttons.size(); ++i) {
    GtkWidget* button = gtk_button_new();
    GtkStyleContext* style = gtk_widget_get_style_context(button);
    // A provider added to one style context applies to that widget alone, so the plain "button"
    // selectors do not restyle other buttons.
    gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_style_context_add_class(style, kClasses[i]);
    gtk_widget_set_size_request(button, kButtonSize, kButtonSize);
    // Aligned to the start on both axes, a button sits exactly at its margins, which
    // MoveWindowButton uses as coordinates. Until it is called the margins are 0 and the three
    // buttons lie on top of one another.
    gtk_widget_set_halign(button, GTK_ALIGN_START);
    gtk_widget_set_valign(button, GTK_ALIGN_START);
    // Keeps the keyboard focus with the content.
    gtk_widget_set_can_focus(button, FALSE);
    g_signal_connect(button, "clicked", G_CALLBACK(OnButtonClicked), &impl);
    gtk_overlay_add_overlay(GTK_OVERLAY(impl.overlay), button);
    impl.buttons[i] = button;
  }
  // Each style context holds its own reference, so this one is no longer needed.
  g_object_unref(css);
}

// Null for a window with a title bar; callers must check.
GtkWidget* ButtonOf(const Impl& impl, WindowButton which) {
  return impl.buttons[static_cast<size_t>(which)];
}

class GtkAppWindow final : public AppWindow {
 public:
  // Moving the pointer leaves the Impl where it is, so the address given to the signal handlers
  // stays valid.
  explicit GtkAppWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
  ~GtkAppWindow() override;

  void SetCloseButtonEnabled(bool enabled) override;
  void SetTitle(const std::string& title) override;
  std::string Title() const override;
  void Present() override;
  void OrderOut() override;
  bool IsVisible() const override;
  void BeginMoveDrag() override;
  void Zoom() override;
  bool IsZoomed() const override;
  void Minimise() override;
  Rect Frame() const override;
  void Resize(int width, int height) override;
  ParentView* ContentView() override { return impl_->content.get(); }
  Rect ContentBounds() const override;
  void MoveWindowButton(WindowButton button, int x, int y) override;
  Rect WindowButtonFrame(WindowButton button) const override;
  void ClickWindowButton(WindowButton button) override;
  void RequestClose() override;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace

std::unique_ptr<AppWindow> AppWindow::Create(const AppWindowOptions& options) {
  if (!IsMainThread()) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  for (const auto& [accelerator, action] : options.shortcuts) {
    Shortcut shortcut;
    gtk_accelerator_parse(accelerator.c_str(), &shortcut.key, &shortcut.modifiers);
    // An accelerator that does not parse leaves the key at 0 and is dropped without an error.
    if (shortcut.key == 0) continue;
    shortcut.key = gdk_keyval_to_lower(shortcut.key);
    shortcut.action = action;
    impl->shortcuts.push_back(std::move(shortcut));
  }

  auto content = std::make_unique<ParentView::Impl>();
  content->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  content->fixed = gtk_fixed_new();
  content->width = options.width;
  content->height = options.height;
  // Copied, and `fixed` used below, while `content` still holds the Impl; the move that follows
  // leaves it empty.
  impl->window = content->window;
  impl->overlay = gtk_overlay_new();
  // As the overlay's main child the container gets its whole area, and the buttons added later are
  // drawn above it.
  gtk_container_add(GTK_CONTAINER(impl->overlay), content->fixed);
  gtk_container_add(GTK_CONTAINER(impl->window), impl->overlay);
  impl->content = std::make_unique<ParentView>(std::move(content));

  GtkWindow* window = GTK_WINDOW(impl->window);
  gtk_window_set_default_size(window, options.width, options.height);
  gtk_window_set_decorated(window, options.titleBar);
  if (!options.titleBar) AddWindowButtons(*impl);
  g_signal_connect(impl->window, "delete-event", G_CALLBACK(OnDelete), impl.get());
  g_signal_connect(impl->window, "key-press-event", G_CALLBACK(OnKeyPress), impl.get());
  g_signal_connect(impl->window, "window-state-event", G_CALLBACK(OnWindowState), impl.get());
  // Connected to the container rather than the window, because its allocation is the size
  // ContentBounds reports.
  g_signal_connect(impl->content->impl().fixed, "size-allocate", G_CALLBACK(OnContentAllocate),
                   impl.get());
  // Shows the overlay with what is in it, buttons included, but not the window, which stays hidden
  // until Present.
  gtk_widget_show_all(impl->overlay);
  return std::make_unique<GtkAppWindow>(std::move(impl));
}

// Disconnects first, because the Impl's members go in reverse order: the shortcuts are already
// gone when the content destroys the window, and a signal sent then would reach a half-destroyed
// object.
GtkAppWindow::~GtkAppWindow() {
  g_signal_handlers_disconnect_by_data(impl_->window, impl_.get());
  g_signal_handlers_disconnect_by_data(impl_->content->impl().fixed, impl_.get());
  for (GtkWidget* button : impl_->buttons) {
    if (button != nullptr) g_signal_handlers_disconnect_by_data(button, impl_.get());
  }
}

void GtkAppWindow::SetCloseButtonEnabled(bool enabled) {
  // The window stays on the main thread, which runs this before it can destroy the window.
  auto apply = [this, enabled] {
    // Covers the close button of the system title bar; the drawn one, if there is one, is switched
    // separately below.
    gtk_window_set_deletable(GTK_WINDOW(impl_->window), enabled);
    if (GtkWidget* close = ButtonOf(*impl_, WindowButton::kClose)) {
      gtk_widget_set_sensitive(close, enabled);
    }
  };
  // Waiting matters: `apply` lives on this stack and captures `this`.
  RunOnMainThreadAndWait(apply);
}

void GtkAppWindow::SetTitle(const std::string& title) {
  gtk_window_set_title(GTK_WINDOW(impl_->window), title.c_str());
}

std::string GtkAppWindow::Title() const {
  const char* title = gtk_window_get_title(GTK_WINDOW(impl_->window));
  // GTK returns null until a title has been set.
  return title ? title : "";
}

void GtkAppWindow::Present() {
  // Shown first, because showing creates the underlying window that the time stamp is asked from.
  gtk_widget_show(impl_->window);
  guint32 time = GDK_CURRENT_TIME;
  GdkWindow* gdkWindow = gtk_widget_get_window(impl_->window);
  // The server's own time stamp counts as a user action now, which focus-stealing rules honour
  // where a made-up one is refused.
  if (gdkWindow != nullptr && GDK_IS_X11_WINDOW(gdkWindow)) {
    // Works for X11 windows alone; on other display systems the time stays GDK_CURRENT_TIME.
    time = gdk_x11_get_server_time(gdkWindow);
  }
  gtk_window_present_with_time(GTK_WINDOW(impl_->window), time);
}

void GtkAppWindow::OrderOut() { gtk_widget_hide(impl_->window); }

bool GtkAppWindow::IsVisible() const { return gtk_widget_get_visible(impl_->window); }

void GtkAppWindow::BeginMoveDrag() {
  GdkDisplay* display = gtk_widget_get_display(impl_->window);
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  // A window that is not realised has nothing on the display to drag.
  if (pointer == nullptr || !gtk_widget_get_realized(impl_->window)) return;
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // The pointer's position and the drag both use screen coordinates, so no conversion is needed.
  // Outside an event the time is GDK_CURRENT_TIME.
  gtk_window_begin_move_drag(GTK_WINDOW(impl_->window), GDK_BUTTON_PRIMARY, x, y,
                             gtk_get_current_event_time());
}

void GtkAppWindow::Zoom() {
  GtkWindow* window = GTK_WINDOW(impl_->window);
  // This is the state last reported by the desktop, not the last one asked for, so it changes a
  // little after the request.
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
}

bool GtkAppWindow::IsZoomed() const { return gtk_window_is_maximized(GTK_WINDOW(impl_->window)); }

void GtkAppWindow::Minimise() { gtk_window_iconify(GTK_WINDOW(impl_->window)); }

Rect GtkAppWindow::Frame() const {
  Rect frame;
  gtk_window_get_position(GTK_WINDOW(impl_->window), &frame.x, &frame.y);
  gtk_window_get_size(GTK_WINDOW(impl_->window), &frame.width, &frame.height);
  return frame;
}

// A request to the desktop; ContentBounds changes once the content has been laid out again.
void GtkAppWindow::Resize(int width, int height) {
  gtk_window_resize(GTK_WINDOW(impl_->window), width, height);
}

// The size from the last layout, or the one in the options before the first.
Rect GtkAppWindow::ContentBounds() const {
  const ParentView::Impl& content = impl_->content->impl();
  return {0, 0, content.width, content.height};
}

void GtkAppWindow::MoveWindowButton(WindowButton which, int x, int y) {
  GtkWidget* button = ButtonOf(*impl_, which);
  if (button == nullptr) return;
  // Margins cannot be negative, so a position of -5 becomes 0.
  gtk_widget_set_margin_start(button, std::max(0, x));
  gtk_widget_set_margin_top(button, std::max(0, y));
}

Rect GtkAppWindow::WindowButtonFrame(WindowButton which) const {
  GtkWidget* button = ButtonOf(*impl_, which);
  if (button == nullptr) return {};
  // Laid out at its margins with the size it asks for (see AddWindowButtons); the size asked
  // for includes the margins.
  GtkRequisition size;
  gtk_widget_get_preferred_size(button, nullptr, &size);
  const int x = gtk_widget_get_margin_start(button);
  const int y = gtk_widget_get_margin_top(button);
  // With the button at (20, 10) the preferred size is 34 by 24; taking off the margins leaves 14
  // by 14.
  return {x, y, size.width - x - gtk_widget_get_margin_end(button),
          size.height - y - gtk_widget_get_margin_bottom(button)};
}

void GtkAppWindow::ClickWindowButton(WindowButton which) {
  GtkWidget* button = ButtonOf(*impl_, which);
  // gtk_button_clicked emits the signal whether or not the button is sensitive, so without the
  // check a disabled close button would still close the window.
  if (button != nullptr && gtk_widget_is_sensitive(button)) gtk_button_clicked(GTK_BUTTON(button));
}

// Skips the button, so it works with a system title bar too and does not depend on the close
// button being enabled.
void GtkAppWindow::RequestClose() { HandleCloseRequest(*impl_); }

}  // namespace platform
