#ifndef PLATFORM_WINDOW_DOCK_TILE_H_
#define PLATFORM_WINDOW_DOCK_TILE_H_

namespace platform {

// The application's icon as every one of its windows shows it (the desktop's task bar and
// window switcher), kDockTileSize points square.
inline constexpr int kDockTileSize = 128;
inline constexpr int kDockTileBarHeight = 10;

// Draws the application's icon with a progress bar along its bottom edge, kDockTileBarHeight
// high: the first `filledColumns` columns green, the rest black. Without the bar the plain icon
// comes back. Main thread only; nothing happens before the toolkit is initialised.
void SetDockTileBar(bool barVisible, int filledColumns);

}  // namespace platform

#endif  // PLATFORM_WINDOW_DOCK_TILE_H_
