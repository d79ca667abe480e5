#ifndef TESTS_E2E_DRIVER_WEB_PAGE_ACTIONS_H_
#define TESTS_E2E_DRIVER_WEB_PAGE_ACTIONS_H_

#include <gio/gio.h>

#include <string>

#include "tests/e2e/driver/page_actions.h"
#include "tests/e2e/driver/web_views.h"

namespace demo_driver {

// The page actions as scripts in the installer's web views, found afresh for every action.
// Main thread only. No answer comes once `cancellable` is cancelled.
class WebPageActions : public PageActions {
 public:
  explicit WebPageActions(GCancellable* cancellable) : cancellable_(cancellable) {}

  void click(const std::string& selector, Done done) override;
  void type(const std::string& selector, const std::string& text, Done done) override;
  void expect(const std::string& expression, Done done) override;
  void signIn(const Account& account, Done done) override;

 private:
  // Runs `body` in the front view, and in the main view too when the front view answers
  // "missing".
  void inFrontView(const std::string& body, GVariant* arguments, Done done);

  GCancellable* cancellable_;
};

}  // namespace demo_driver

#endif  // TESTS_E2E_DRIVER_WEB_PAGE_ACTIONS_H_
