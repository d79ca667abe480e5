#ifndef TESTS_E2E_DRIVER_PAGE_ACTIONS_H_
#define TESTS_E2E_DRIVER_PAGE_ACTIONS_H_

#include <functional>
#include <string>

#include "tests/e2e/driver/driver_options.h"

namespace demo_driver {

// What a person does on the installer's pages, done through the pages' own controls. Each
// answers once, later, with a word: "clicked", "typed", "submitted", "true", "false", "missing"
// (no such element or form), "hidden" (it does not show), "none" (no view to act on) or "failed"
// (the script did not run or threw).
class PageActions {
 public:
  using Done = std::function<void(const std::string& result)>;

  virtual ~PageActions() = default;
  // In the view in front, or in the main view when the front view has no such element.
  virtual void click(const std::string& selector, Done done) = 0;
  // Sets an input's value as typing does (the page hears "input" and "change").
  virtual void type(const std::string& selector, const std::string& text, Done done) = 0;
  // A JavaScript expression on the main page, in the page's own scripts' world.
  virtual void expect(const std::string& expression, Done done) = 0;
  // Fills and sends the sign-in form of the sign-in view in front, once per page load.
  virtual void signIn(const Account& account, Done done) = 0;
};

}  // namespace demo_driver

#endif  // TESTS_E2E_DRIVER_PAGE_ACTIONS_H_
