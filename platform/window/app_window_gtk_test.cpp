/*
 * Drives an application window and the application icon through GTK on the main thread. The suite
 * set-up selects headless rendering and then initialises the toolkit, which both tests need before
 * their first call. The window test counts callbacks as close requests, button clicks and
 * synthesised keys come in. The icon test reads pixels back from GTK's default icon list, where
 * the dock tile is published.
 */
#include "platform/window/app_window.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <chrono>

#include "platform/window/dock_tile.h"
#include "platform/window/main_thread.h"
#include "tests/support/headless_display.h"

namespace {

using std::chrono::seconds;

class AppWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing_support::UseHeadlessRendering();
    ASSERT_TRUE(platform::InitMainThread()) << "needs a display: run under ./dev test";
  }
};

// The key as the desktop would deliver it to the focused window.
void PressKey(GtkWidget* window, guint key, GdkModifierType modifiers) {
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  // Freeing the event drops a reference on its window, so the event must hold one of its own.
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
  event->key.keyval = key;
  event->key.state = modifiers;
  event->key.time = GDK_CURRENT_TIME;
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(
                                  gdk_display_get_default())));
  gtk_main_do_event(event);
  gdk_event_free(event);
}

TEST_F(AppWindowTest, CloseRequestsAskAndShortcutsComeFirst) {
  int closeAsked = 0;
  int quit = 0;
  platform::AppWindowOptions options;
  options.titleBar = false;
  // Answering false turns the close down, so the window must still be visible after being asked
  // twice.
  options.onCloseRequest = [&] {
    ++closeAsked;
    return false;
  };
  options.shortcuts = {{"<Primary>q", [&] { ++quit; }}};
  auto window = platform::AppWindow::Create(options);
  ASSERT_TRUE(window);
  window->Present();
  ASSERT_TRUE(platform::RunMainLoopUntil([&] { return window->IsVisible(); }, seconds(30)));

  window->RequestClose();
  window->ClickWindowButton(platform::WindowButton::kClose);
  EXPECT_EQ(closeAsked, 2);
  EXPECT_TRUE(window->IsVisible());
  window->SetCloseButtonEnabled(false);
  window->ClickWindowButton(platform::WindowButton::kClose);
  EXPECT_EQ(closeAsked, 2);

  // The key reaches the window's own handler; finding the window takes the toolkit's widget.
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    auto* widget = GTK_WIDGET(item->data);
    if (gtk_widget_get_visible(widget) && gtk_widget_get_window(widget) != nullptr) {
      PressKey(widget, GDK_KEY_q, GDK_CONTROL_MASK);
      // Without Control the same key must not match the shortcut, so the count stays at 1.
      PressKey(widget, GDK_KEY_q, static_cast<GdkModifierType>(0));
    }
  }
  g_list_free(toplevels);
  EXPECT_EQ(quit, 1);
}

TEST_F(AppWindowTest, DockTileBarIsDrawnIntoTheApplicationIcon) {
  auto pixel = [](int x, int y) {
    GList* icons = gtk_window_get_default_icon_list();
    // No packed 24-bit colour can equal this value, so it marks an empty icon list.
    guint32 rgb = 0xffffffff;
    if (icons != nullptr) {
      auto* icon = GDK_PIXBUF(icons->data);
      const guchar* p = gdk_pixbuf_get_pixels(icon) + y * gdk_pixbuf_get_rowstride(icon) +
                        x * gdk_pixbuf_get_n_channels(icon);
      rgb = (p[0] << 16) | (p[1] << 8) | p[2];
    }
    g_list_free(icons);
    return rgb;
  };
  // The middle row of the bar: 128 - 10 / 2 = 123, within rows 118 to 127.
  const int bar = platform::kDockTileSize - platform::kDockTileBarHeight / 2;
  platform::SetDockTileBar(true, 64);
  EXPECT_EQ(pixel(10, bar), 0x00ff00u);
  EXPECT_EQ(pixel(63, bar), 0x00ff00u);
  // 64 filled columns are 0 to 63, which makes 64 the first black one.
  EXPECT_EQ(pixel(64, bar), 0x000000u);
  EXPECT_EQ(pixel(127, bar), 0x000000u);
  platform::SetDockTileBar(false, 0);
  EXPECT_EQ(pixel(10, bar), 0xffffffffu);  // no icon of ours: the plain one
}

}  // namespace
