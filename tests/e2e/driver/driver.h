#ifndef TESTS_E2E_DRIVER_DRIVER_H_
#define TESTS_E2E_DRIVER_DRIVER_H_

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>

#include "tests/e2e/driver/driver_options.h"
#include "tests/e2e/driver/page_state.h"
#include "tests/e2e/driver/pilot.h"
#include "tests/e2e/driver/screen_record.h"
#include "tests/e2e/driver/web_page_actions.h"
#include "tests/e2e/driver/web_views.h"

namespace demo_driver {

// Follows the installer's window: every little while it reads the main page's marks, records
// each new screen with a picture of the window at once and again once it has settled, and lets
// its pilot act (the road's steps with "--driverAuto", a scenario's with "--driverScenario=").
// Thread affinity: made, ticked and stopped on the main thread.
class Driver {
 public:
  // How often the window is looked at. A screen has settled once the front view has loaded and
  // painted (not one colour) and the window's picture stays the same for kSameLooks looks in a
  // row; one that keeps moving (a spinner) is taken as it is after kMostSettleTicks.
  static constexpr unsigned kTickMilliseconds = 100;
  static constexpr int kSameLooks = 2;
  static constexpr int kMostSettleTicks = 50;
  // How long a scenario's step may take: an installation step on a loaded machine included.
  static constexpr int64_t kScenarioStepMilliseconds = 300000;

  // Null when the options ask for nothing or the output folder cannot be used.
  static std::unique_ptr<Driver> Create(const DriverOptions& options);
  explicit Driver(DriverOptions options);
  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  void viewRegistered(const std::string& name);
  // Ends the looks and every script still running; the last line of the record.
  void stop();

 private:
  struct PendingShot {
    std::string fileName;
    int ticksHeld = 0;
    int sameLooks = 0;
    Picture last;
  };
  struct CancellableUnref {
    void operator()(GCancellable* cancellable) const { g_object_unref(cancellable); }
  };

  std::unique_ptr<Pilot> makePilot();
  static gboolean OnTick(gpointer self);
  void tick();
  void marksRead(const std::string& viewName, const std::string& marks);
  void settle(const FrontView& front);
  // Saves the window's picture as the pending screen's, now.
  void saveShot(const FrontView& front);
  void saveShot(const GdkPixbuf* picture);

  DriverOptions options_;
  ScreenRecord record_;
  std::unique_ptr<GCancellable, CancellableUnref> cancellable_;
  WebPageActions actions_;
  std::unique_ptr<Pilot> pilot_;
  guint timer_ = 0;
  bool marksPending_ = false;
  bool stopped_ = false;
  int screens_ = 0;
  PageState state_;
  std::optional<PendingShot> shot_;
  // The pilot has not yet looked at the screen showing.
  bool newForPilot_ = false;
};

}  // namespace demo_driver

#endif  // TESTS_E2E_DRIVER_DRIVER_H_
