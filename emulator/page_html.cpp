#include "emulator/page_html.h"

#include "emulator/web_text.h"

namespace emulator {
namespace {

// Nothing outside the page may load: no script, image, font or style sheet from anywhere.
constexpr char kContentPolicy[] =
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
    "style-src 'unsafe-inline'\">\n";

// Readable at any size and in both colour schemes; the focus ring stays visible.
constexpr char kStyle[] =
    "<style>\n"
    ":root { color-scheme: light dark; }\n"
    "body { font: 1rem/1.5 system-ui, sans-serif; margin: 0; padding: 2rem 1rem; }\n"
    "main { max-width: 26rem; margin: 0 auto; }\n"
    "h1 { font-size: 1.5rem; margin: 0 0 1.5rem; }\n"
    "label { display: block; margin: 1rem 0 0.25rem; font-weight: 600; }\n"
    "input { box-sizing: border-box; width: 100%; padding: 0.5rem; font: inherit; }\n"
    "button { margin-top: 1.5rem; padding: 0.5rem 1.5rem; font: inherit; cursor: pointer; }\n"
    "input:focus-visible, button:focus-visible { outline: 3px solid #1a5fb4; "
    "outline-offset: 2px; }\n"
    ".error { border-left: 4px solid currentColor; padding-left: 0.75rem; color: #a51d2d; }\n"
    "@media (prefers-color-scheme: dark) { .error { color: #ff7b7b; } }\n"
    "</style>\n";

constexpr char kErrorId[] = "form-error";

}  // namespace

std::string HtmlPage(const std::string& title, const std::string& bodyHtml, int refreshSeconds) {
  std::string refresh;
  if (refreshSeconds > 0) {
    refresh = "<meta http-equiv=\"refresh\" content=\"" + std::to_string(refreshSeconds) + "\">\n";
  }
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n" +
         std::string(kContentPolicy) + refresh + "<title>" + HtmlEscape(title) + "</title>\n" +
         kStyle + "</head>\n<body>\n<main>\n<h1>" + HtmlEscape(title) + "</h1>\n" + bodyHtml +
         "</main>\n</body>\n</html>\n";
}

std::string MessagePage(const std::string& title, const std::string& message) {
  return HtmlPage(title, "<p>" + HtmlEscape(message) + "</p>\n");
}

std::string SignInPage(const SignInForm& form) {
  std::string body;
  // A refused attempt is announced, and both inputs point at the reason.
  std::string invalid;
  if (!form.error.empty()) {
    body += "<p class=\"error\" id=\"" + std::string(kErrorId) + "\" role=\"alert\">" +
            HtmlEscape(form.error) + "</p>\n";
    invalid = " aria-invalid=\"true\" aria-describedby=\"" + std::string(kErrorId) + "\"";
  }
  body += "<form method=\"post\" action=\"" + HtmlEscape(form.action) + "\">\n";
  for (const auto& [name, value] : form.hidden) {
    body += "<input type=\"hidden\" name=\"" + HtmlEscape(name) + "\" value=\"" +
            HtmlEscape(value) + "\">\n";
  }
  // The account's address is usually given, so the password is where the user starts.
  body += "<label for=\"email\">E-mail address</label>\n"
          "<input type=\"email\" id=\"email\" name=\"email\" value=\"" +
          HtmlEscape(form.email) + "\" autocomplete=\"username\" required" + invalid +
          ">\n"
          "<label for=\"password\">Password</label>\n"
          "<input type=\"password\" id=\"password\" name=\"password\" "
          "autocomplete=\"current-password\" required autofocus" +
          invalid +
          ">\n"
          "<button type=\"submit\">Sign in</button>\n</form>\n";
  return HtmlPage(form.title, body);
}

}  // namespace emulator
