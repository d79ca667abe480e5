#ifndef PLATFORM_WINDOW_PARENT_VIEW_H_
#define PLATFORM_WINDOW_PARENT_VIEW_H_

#include <memory>

namespace platform {

// A view that holds child views (web views) at positions of its own, measured in points from
// its top-left corner: the content view of a window. Main thread only.
class ParentView {
 public:
  // A parent view of that size in a window of its own that is drawn but never put on screen.
  static std::unique_ptr<ParentView> CreateOffscreen(int width, int height);
  ~ParentView();
  ParentView(const ParentView&) = delete;
  ParentView& operator=(const ParentView&) = delete;

  int Width() const;
  int Height() const;
  void SetSize(int width, int height);

  // The toolkit side, complete only inside the platform layers.
  struct Impl;
  explicit ParentView(std::unique_ptr<Impl> impl);
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform

#endif  // PLATFORM_WINDOW_PARENT_VIEW_H_
