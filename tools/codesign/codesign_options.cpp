/*
 * Turns the command line into a CodesignOptions, or into false and an error text. A first argument
 * of "sign" hands everything to a parser of its own; otherwise one pass collects paths and flags,
 * and the action and verbosity are worked out only after the last argument, because a later option
 * can change what an earlier "-v" means. Helpers that take a value from the next argument advance
 * the caller's index, so the loop does not see that value again.
 */
#include "tools/codesign/codesign_options.h"

#include <charconv>

namespace codesign {
namespace {

constexpr char kAnchorTrusted[] = "anchor trusted";

// "--name=value" or "--name" followed by the value.
bool TakeLongValue(const std::vector<std::string>& arguments, size_t& index,
                   const std::string& name, std::optional<std::string>& value, bool& missing) {
  const std::string& argument = arguments[index];
  // True means that the name matched, even if its value is missing, so callers must test `missing`
  // before they use `value`. On false the index has not moved and the next name can be tried.
  missing = false;
  if (argument == name) {
    if (index + 1 >= arguments.size()) {
      missing = true;
      return true;
    }
    // The next argument is taken whatever it looks like, even with a leading "-".
    value = arguments[++index];
    return true;
  }
  // Comparing with the "=" included keeps a longer option that merely starts with this name from
  // matching.
  if (argument.compare(0, name.size() + 1, name + "=") == 0) {
    value = argument.substr(name.size() + 1);
    return true;
  }
  return false;
}

// A requirement argument: "=" and the text; a path to a compiled requirement is not taken.
bool ApplyRequirement(const std::string& specification, CodesignOptions& options,
                      std::string& error) {
  if (specification.empty() || specification[0] != '=') {
    error = "requirement files are not supported: " + specification;
    return false;
  }
  std::string text = specification.substr(1);
  const size_t first = text.find_first_not_of(" \t");
  const size_t last = text.find_last_not_of(" \t");
  // Only the outer blanks go. For "= anchor trusted " the text after "=" has first = 1 and last =
  // 14, which leaves 14 characters. Blanks alone give an empty text, refused below.
  text = first == std::string::npos ? "" : text.substr(first, last - first + 1);
  if (text != kAnchorTrusted) {
    error = "unsupported requirement: " + text;
    return false;
  }
  options.anchorTrustedRequirement = true;
  return true;
}

bool ParseSign(const std::vector<std::string>& arguments, CodesignOptions& options,
               std::string& error) {
  options.action = CodesignAction::kSign;
  bool optionsEnded = false;
  // Starts at 1 because arguments[0] is "sign". Options and paths may be mixed, and a repeated
  // option overwrites its earlier value.
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (optionsEnded || argument.empty() || argument[0] != '-') {
      options.paths.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    bool matched = false;
    for (auto [name, field] :
         {std::pair{"--cert", &options.certificate}, std::pair{"--key", &options.key},
          std::pair{"--chain", &options.chain}}) {
      std::optional<std::string> value;
      bool missing = false;
      if (!TakeLongValue(arguments, i, name, value, missing)) continue;
      if (missing) {
        error = std::string(name) + " needs a value";
        return false;
      }
      *field = *value;
      matched = true;
      // Has to stop here: the index may now stand on the value, and trying the next name would
      // read that value as an option.
      break;
    }
    if (!matched) {
      error = "unknown option: " + argument;
      return false;
    }
  }
  // An empty value such as "--cert=" is refused here too. --chain may be left out.
  if (options.certificate.empty() || options.key.empty()) {
    error = "sign needs --cert and --key";
    return false;
  }
  if (options.paths.empty()) {
    error = "no path given";
    return false;
  }
  return true;
}

bool ParseVerbosityValue(const std::string& text, int& verbosity) {
  const char* end = text.data() + text.size();
  const auto [stop, failure] = std::from_chars(text.data(), end, verbosity);
  // The whole text must be a number: "two" fails at once, "4x" stops before the end, and a value
  // too large for int sets `failure`. "-1" parses but is refused as negative.
  return failure == std::errc() && stop == end && verbosity >= 0;
}

// What the verify and display options add up to.
struct ActionFlags {
  bool display = false;
  bool verifyOption = false;
  // Letters v over all short clusters, kept apart from --verbose because one of them may be spent
  // on choosing the action.
  int vCount = 0;
  // "--verbose" adds one and "--verbose=N" replaces the count, so "--verbose=4 --verbose" gives 5.
  int verbose = 0;
};

// A cluster of short options such as "-dvv"; "R" takes the rest of the cluster or the next
// argument.
bool ParseShortOptions(const std::vector<std::string>& arguments, size_t& index, ActionFlags& flags,
                       CodesignOptions& options, std::string& error) {
  const std::string& argument = arguments[index];
  for (size_t j = 1; j < argument.size(); ++j) {
    const char letter = argument[j];
    if (letter == 'v') {
      ++flags.vCount;
    } else if (letter == 'd') {
      flags.display = true;
    } else if (letter == 'R') {
      const bool joined = j + 1 < argument.size();
      if (!joined && index + 1 >= arguments.size()) {
        error = "-R needs a requirement";
        return false;
      }
      // Returns at once, as the rest of the cluster belongs to the requirement: "-dR=anchor
      // trusted" sets display and passes on "=anchor trusted".
      return ApplyRequirement(joined ? argument.substr(j + 1) : arguments[++index], options, error);
    } else {
      error = std::string("unknown option: -") + letter;
      return false;
    }
  }
  return true;
}

}  // namespace

bool ParseCodesignOptions(const std::vector<std::string>& arguments, CodesignOptions& options,
                          std::string& error) {
  // Clears what an earlier call left, so a reused object does not keep old paths.
  options = CodesignOptions();
  if (!arguments.empty() && arguments[0] == "sign") return ParseSign(arguments, options, error);
  ActionFlags flags;
  bool optionsEnded = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A lone "-" is shorter than two characters and counts as a path.
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      options.paths.push_back(argument);
      continue;
    }
    std::optional<std::string> value;
    bool missing = false;
    if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--verify") {
      flags.verifyOption = true;
    } else if (argument == "--display") {
      flags.display = true;
    } else if (argument == "--verbose") {
      ++flags.verbose;
    } else if (argument.compare(0, 10, "--verbose=") == 0) {
      if (!ParseVerbosityValue(argument.substr(10), flags.verbose)) {
        error = "bad verbosity: " + argument;
        return false;
      }
    } else if (TakeLongValue(arguments, i, "--trust-anchors", value, missing)) {
      if (missing) {
        error = "--trust-anchors needs a folder";
        return false;
      }
      options.trustAnchorFolder = value;
    } else if (TakeLongValue(arguments, i, "--test-requirement", value, missing)) {
      if (missing) {
        error = "--test-requirement needs a requirement";
        return false;
      }
      if (!ApplyRequirement(*value, options, error)) return false;
    } else if (argument[1] == '-') {
      error = "unknown option: " + argument;
      return false;
    } else if (!ParseShortOptions(arguments, i, flags, options, error)) {
      return false;
    }
  }
  // Display wins when verification is asked for as well, and then each v counts as verbosity.
  if (flags.display) {
    options.action = CodesignAction::kDisplay;
    options.verbosity = flags.verbose + flags.vCount;
  } else if (flags.verifyOption || flags.vCount > 0) {
    options.action = CodesignAction::kVerify;
    // Without --verify the first v chose the action: "-vvv" gives 0 + 3 - 1 = 2, while "--verify
    // -v" gives 1.
    options.verbosity = flags.verbose + (flags.verifyOption ? flags.vCount : flags.vCount - 1);
  } else {
    error = "no operation given";
    return false;
  }
  if (options.paths.empty()) {
    error = "no path given";
    return false;
  }
  return true;
}

}  // namespace codesign
