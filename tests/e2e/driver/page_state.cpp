/*
 * Turns the page's joined marks into a PageState, and a PageState into a picture's file name made
 * only of characters this code lets through.
 */
#include "tests/e2e/driver/page_state.h"

#include <cctype>
#include <cstdio>

namespace demo_driver {
namespace {

constexpr size_t kMaxNameLength = 40;

std::string FileSafe(const std::string& name) {
  std::string safe;
  for (const char c : name) {
    if (safe.size() == kMaxNameLength) break;
    const auto byte = static_cast<unsigned char>(c);
    // The unsigned byte keeps isalnum defined for non-ASCII input; each byte of a UTF-8 letter
    // gives its own '_', so "é" becomes "__".
    safe += byte < 0x80 && (std::isalnum(byte) || c == '_') ? c : '_';
  }
  return safe;
}

}  // namespace

const char kPageMarksScript[] =
    "const marks = document.body ? document.body.dataset : {};"
    "return [marks.screen, marks.alert, marks.toast].map((m) => m || '').join('\\n');";

PageState ParsePageMarks(const std::string& view, const std::string& marks) {
  PageState state;
  state.view = view;
  std::string* fields[] = {&state.screen, &state.alert, &state.toast};
  size_t at = 0;
  for (std::string* field : fields) {
    const size_t end = marks.find('\n', at);
    *field = marks.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // Too few lines leave the later fields empty: "welcome" alone sets only the screen.
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return state;
}

// Number 3 with screen "welcome" and alert "error" gives "03-welcome-error.png".
std::string ShotFileName(int number, const PageState& state) {
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%02d-", number);
  std::string name = prefix + FileSafe(state.screen.empty() ? "none" : state.screen);
  if (!state.alert.empty()) name += "-" + FileSafe(state.alert);
  return name + ".png";
}

}  // namespace demo_driver
