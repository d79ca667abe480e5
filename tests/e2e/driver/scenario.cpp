// A scenario file: one step per line; blank lines and lines starting with "#" are skipped.
//
//   wait <screen> [<alert>]      until the page shows the screen with the alert, or with none
//                                when no alert is given; "*" matches any screen or alert
//   expect <js-expression>       until the expression is true on the main page (in the page's
//                                own scripts' world)
//   click <css-selector>         clicks the element once it shows, in the view in front (or the
//                                main view when that has no such element)
//   type <css-selector> <text>   types the rest of the line into the input (the selector has no
//                                spaces); "@<file>" types the first line of a file that only its
//                                reader may read, for secrets
//   signin <account-file>        fills and sends the sign-in form of the sign-in view in front
//                                (the account file: e-mail address, then password)
//   quit                         quits as a person does: the top bar's close button, then "yes"
//                                on the quit confirmation
//
// Each step must be done within the step limit; the first that is not ends the scenario.
#include "tests/e2e/driver/scenario.h"

#include <fstream>
#include <iterator>

namespace demo_driver {
namespace {

// The first word of `rest` (moved past it and the spaces after it).
std::string Word(std::string& rest) {
  const size_t end = rest.find(' ');
  std::string word = rest.substr(0, end);
  const size_t next = rest.find_first_not_of(' ', end);
  rest = next == std::string::npos ? "" : rest.substr(next);
  return word;
}

bool ParseStep(const std::string& verb, std::string rest, ScenarioStep& step, std::string& error) {
  using Kind = ScenarioStep::Kind;
  if (verb == "wait") {
    step.kind = Kind::kWait;
    step.first = Word(rest);
    step.second = Word(rest);
    if (step.first.empty() || !rest.empty()) error = "wait takes a screen and an optional alert";
  } else if (verb == "expect" || verb == "click") {
    step.kind = verb == "expect" ? Kind::kExpect : Kind::kClick;
    step.first = rest;
    if (rest.empty()) error = verb + " needs " + (verb == "expect" ? "an expression" : "a selector");
  } else if (verb == "type") {
    step.kind = Kind::kType;
    step.first = Word(rest);
    if (step.first.empty()) error = "type needs a selector";
    if (rest.size() > 1 && rest[0] == '@') {
      const std::optional<std::string> secret = ReadPrivateFile(rest.substr(1), error);
      if (secret) {
        size_t at = 0;
        step.text = NextLine(*secret, at);
      }
    } else {
      step.text = rest;
    }
  } else if (verb == "signin") {
    step.kind = Kind::kSignIn;
    step.account = ReadAccount(rest, error);
  } else if (verb == "quit") {
    step.kind = Kind::kQuit;
    if (!rest.empty()) error = "quit takes nothing";
  } else {
    error = "no such step: " + verb;
  }
  return error.empty();
}

}  // namespace

std::string ScenarioStep::describe() const {
  switch (kind) {
    case Kind::kWait:
      return "wait " + first + (second.empty() ? "" : " " + second);
    case Kind::kExpect:
      return "expect " + first;
    case Kind::kClick:
      return "click " + first;
    case Kind::kType:
      return "type " + first;
    case Kind::kSignIn:
      return "signin";
    case Kind::kQuit:
      return "quit";
  }
  return "";
}

std::optional<std::vector<ScenarioStep>> ParseScenario(const std::string& text,
                                                       std::string& error) {
  std::vector<ScenarioStep> steps;
  size_t at = 0;
  for (int number = 1; at < text.size(); ++number) {
    std::string rest = NextLine(text, at);
    const size_t start = rest.find_first_not_of(" \t");
    if (start == std::string::npos || rest[start] == '#') continue;
    rest = rest.substr(start);
    const std::string verb = Word(rest);
    ScenarioStep step;
    step.line = number;
    std::string reason;
    if (!ParseStep(verb, rest, step, reason)) {
      error = "line " + std::to_string(number) + ": " + reason;
      return std::nullopt;
    }
    steps.push_back(std::move(step));
  }
  if (steps.empty()) {
    error = "the scenario has no steps";
    return std::nullopt;
  }
  return steps;
}

std::optional<std::vector<ScenarioStep>> ReadScenario(const std::string& path, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot read the scenario " + path;
    return std::nullopt;
  }
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return ParseScenario(text, error);
}

}  // namespace demo_driver
