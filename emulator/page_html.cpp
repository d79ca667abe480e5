#include "emulator/page_html.h"

#include "emulator/web_text.h"

namespace emulator {

std::string HtmlPage(const std::string& title, const std::string& bodyHtml, int refreshSeconds) {
  std::string refresh;
  if (refreshSeconds > 0) {
    refresh = "<meta http-equiv=\"refresh\" content=\"" + std::to_string(refreshSeconds) + "\">\n";
  }
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n" + refresh +
         "<title>" + HtmlEscape(title) + "</title>\n</head>\n<body>\n<h1>" + HtmlEscape(title) +
         "</h1>\n" + bodyHtml + "</body>\n</html>\n";
}

std::string MessagePage(const std::string& title, const std::string& message) {
  return HtmlPage(title, "<p>" + HtmlEscape(message) + "</p>\n");
}

std::string SignInPage(const SignInForm& form) {
  std::string body;
  if (!form.error.empty()) body += "<p role=\"alert\">" + HtmlEscape(form.error) + "</p>\n";
  body += "<form method=\"post\" action=\"" + HtmlEscape(form.action) + "\">\n";
  for (const auto& [name, value] : form.hidden) {
    body += "<input type=\"hidden\" name=\"" + HtmlEscape(name) + "\" value=\"" +
            HtmlEscape(value) + "\">\n";
  }
  body +=
      "<label>E-mail address <input type=\"email\" name=\"email\" value=\"" +
      HtmlEscape(form.email) +
      "\" autocomplete=\"username\" required></label>\n"
      "<label>Password <input type=\"password\" name=\"password\" "
      "autocomplete=\"current-password\" required></label>\n"
      "<button type=\"submit\">Sign in</button>\n</form>\n";
  return HtmlPage(form.title, body);
}

}  // namespace emulator
