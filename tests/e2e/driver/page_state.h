#ifndef TESTS_E2E_DRIVER_PAGE_STATE_H_
#define TESTS_E2E_DRIVER_PAGE_STATE_H_

#include <string>

namespace demo_driver {

// What the window shows: the view in front ("main", "tesk" or "teskType3") and the main page's
// body marks (data-screen, data-alert, data-toast).
struct PageState {
  std::string view;
  std::string screen;
  std::string alert;
  std::string toast;

  bool operator==(const PageState&) const = default;
};

// The main page's answer to the state query: the marks joined by newlines.
PageState ParsePageMarks(const std::string& view, const std::string& marks);

// "NN-<screen>[-<alert>].png" for the `number`th screen; names from the page keep only letters,
// digits and '_', so no mark can lead the file elsewhere.
std::string ShotFileName(int number, const PageState& state);

// The script (a function body) that answers the main page's marks.
extern const char kPageMarksScript[];

}  // namespace demo_driver

#endif  // TESTS_E2E_DRIVER_PAGE_STATE_H_
