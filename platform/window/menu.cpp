/*
 * Flattens the menu tree depth first, placing an item's own shortcut before those of its submenu.
 */
#include "platform/window/menu.h"

namespace platform {

std::vector<std::pair<std::string, std::function<void()>>> MenuShortcuts(const Menu& menu) {
  std::vector<std::pair<std::string, std::function<void()>>> shortcuts;
  for (const MenuItem& item : menu.items) {
    // Separators and bare submenu titles have no action and add nothing.
    if (!item.accelerator.empty() && item.action) {
      shortcuts.emplace_back(item.accelerator, item.action);
    }
    if (item.submenu) {
      auto inner = MenuShortcuts(*item.submenu);
      shortcuts.insert(shortcuts.end(), inner.begin(), inner.end());
    }
  }
  return shortcuts;
}

}  // namespace platform
