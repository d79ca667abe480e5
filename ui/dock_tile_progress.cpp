/*
 * Turns a progress value into a count of filled columns and has the main thread draw it.
 */
#include "ui/dock_tile_progress.h"

#include <algorithm>
#include <cmath>

#include "platform/window/dock_tile.h"
#include "platform/window/main_thread.h"

void DockTileProgress::update(uint64_t value) {
  const int filled = filledColumns(value, maximum, platform::kDockTileSize);
  platform::RunOnMainThreadAndWait([value, filled] { platform::SetDockTileBar(value != 0, filled); });
}

int DockTileProgress::filledColumns(uint64_t value, uint64_t maximum, int width) {
  if (maximum == 0 || width <= 0) return 0;
  const double filled =
      std::floor(static_cast<double>(value) / static_cast<double>(maximum) * width);
  // Limiting the result while it is still a double keeps the cast in range: 300 of 200 over 128
  // columns gives 192, cut to 128.
  return static_cast<int>(std::min(filled, static_cast<double>(width)));
}
