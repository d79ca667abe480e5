#ifndef UI_DOCK_TILE_PROGRESS_H_
#define UI_DOCK_TILE_PROGRESS_H_

#include <cstdint>

// The install progress as a bar along the bottom edge of the application's icon: green up to the
// value, black beyond it, hidden for a value of 0 (the plain icon). The icon is the one every
// window of the application shows.
// Thread safety: update from any thread that the main thread never waits for (it waits for the
// main thread, where the icon is drawn).
class DockTileProgress {
 public:
  // `maximum`: the value of a full bar.
  explicit DockTileProgress(uint64_t maximum) : maximum(maximum) {}
  DockTileProgress(const DockTileProgress&) = delete;
  DockTileProgress& operator=(const DockTileProgress&) = delete;

  void update(uint64_t value);

  // How many of `width` columns the bar fills at `value`: floor(value / maximum × width), never
  // more than `width`; 0 for a maximum of 0.
  static int filledColumns(uint64_t value, uint64_t maximum, int width);

 private:
  const uint64_t maximum;
};

#endif  // UI_DOCK_TILE_PROGRESS_H_
