#ifndef PLATFORM_WINDOW_MENU_H_
#define PLATFORM_WINDOW_MENU_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct Menu;

// One entry of the application's menu: a separator, a command with its keyboard shortcut, or a
// submenu (whose title is the item's).
struct MenuItem {
  std::string title;
  bool separator = false;
  // An accelerator in the toolkit's notation ("<Primary>q"); empty for none.
  std::string accelerator;
  std::function<void()> action;
  std::unique_ptr<Menu> submenu;
};

// The application's menu. The windows take its shortcuts (see AppWindowOptions); the desktop
// shows no menu bar for a window without a title bar.
struct Menu {
  std::string title;
  std::vector<MenuItem> items;
};

// Every item with both an accelerator and an action, submenus included, as window shortcuts.
std::vector<std::pair<std::string, std::function<void()>>> MenuShortcuts(const Menu& menu);

}  // namespace platform

#endif  // PLATFORM_WINDOW_MENU_H_
