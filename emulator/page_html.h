#ifndef EMULATOR_PAGE_HTML_H_
#define EMULATOR_PAGE_HTML_H_

// The sign-in, delegation and organisation pages: plain HTML forms that a person, a test or
// a driver can fill. Every value put into a page is escaped here.

#include <string>
#include <utility>
#include <vector>

namespace emulator {

// A whole page. `refreshSeconds` above 0 reloads it after that long.
std::string HtmlPage(const std::string& title, const std::string& bodyHtml,
                     int refreshSeconds = 0);
// A page that only says something: a heading and a paragraph.
std::string MessagePage(const std::string& title, const std::string& message);

// A form asking for the e-mail address and password, posted to `action` with the hidden
// fields. "email" and "password" are the names of the two inputs.
struct SignInForm {
  std::string title;
  std::string action;
  std::vector<std::pair<std::string, std::string>> hidden;
  std::string email;  // shown in the e-mail input
  std::string error;  // shown above the form; "" for none
};
std::string SignInPage(const SignInForm& form);

}  // namespace emulator

#endif  // EMULATOR_PAGE_HTML_H_
