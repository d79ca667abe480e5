/*
 * Turns the scenario text into blocks of steps, reading it line by line. Settings go straight into
 * the Scenario, an "on" line opens a new block for its trigger, and step lines are added to the
 * block opened last. A line that is not understood ends the parse with its number in `error`,
 * while a malformed number makes std::stoi throw to the caller.
 */
#include "standins/desktop_service/scenario.h"

#include <set>
#include <sstream>

namespace desktop_service {

namespace {

const std::set<std::string> kTriggers = {"start",  "connect", "register", "deregister",
                                         "install", "cancel", "launch",   "conflict"};
const std::set<std::string> kVerbs = {"ack", "status", "deploy", "sleep", "repeat", "quit"};

}  // namespace

std::optional<Scenario> ParseScenario(const std::string& text, std::string& error) {
  Scenario scenario;
  std::vector<Step>* block = nullptr;
  int pendingRepeat = 1;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    std::istringstream words(line);
    std::string verb;
    if (!(words >> verb) || verb[0] == '#') continue;
    std::vector<std::string> rest;
    for (std::string word; words >> word;) rest.push_back(word);
    const auto fail = [&](const std::string& why) {
      error = "line " + std::to_string(number) + ": " + why;
      return std::nullopt;
    };
    if (verb == "record" && rest.size() == 1) {
      scenario.recordPath = rest[0];
    } else if (verb == "lifetime" && rest.size() == 1) {
      scenario.lifetimeMs = std::stoi(rest[0]);
    } else if (verb == "sapcode" && rest.size() == 1) {
      scenario.sapCode = rest[0];
    } else if (verb == "on" && rest.size() == 1 && kTriggers.count(rest[0]) != 0) {
      // The pointer stays valid until the next "on" line, since nothing else adds blocks.
      block = &scenario.blocks[rest[0]].emplace_back();
    } else if (kVerbs.count(verb) != 0) {
      if (block == nullptr) return fail("step outside an \"on\" block");
      if (verb == "repeat") {
        if (rest.size() != 1) return fail("repeat takes a count");
        // Kept across blank and comment lines until the next step takes it, then reset to 1. A
        // count of 0 makes that step play not at all.
        pendingRepeat = std::stoi(rest[0]);
        continue;
      }
      Step step{verb, {}, {}, pendingRepeat};
      pendingRepeat = 1;
      for (const std::string& word : rest) {
        // Only the first equals sign splits, so "button=a=b" has the value "a=b".
        const size_t equals = word.find('=');
        if (equals == std::string::npos) {
          step.words.push_back(word);
        } else {
          step.options[word.substr(0, equals)].push_back(word.substr(equals + 1));
        }
      }
      // Options do not count as the value: "status percent=5" is refused.
      if ((verb == "status" || verb == "deploy" || verb == "sleep") && step.words.empty()) {
        return fail(verb + " needs a value");
      }
      block->push_back(std::move(step));
    } else {
      return fail("not understood: " + line);
    }
  }
  return scenario;
}

}  // namespace desktop_service
