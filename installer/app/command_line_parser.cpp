/*
 * Works in one pass over the argument vector: the entry method walks the entries after the first
 * and hands each non-null one to a private step, which either stores a key and value in the map or
 * drops the entry. A dropped entry neither stops the pass nor changes the result. The lookups read
 * the same map, so they find nothing until the pass has run.
 */
#include "installer/app/command_line_parser.h"

#include "foundation/logging/logger.h"

namespace {
constexpr char kSubTag[] = "CommandLineParser";
}

bool CommandLineParser::parseCommandLine(int argc, const char* const* argv) {
  tarvo::LogTo(logger_, tarvo::kLogLevelInfo, kSubTag,
               "Parsing the command line provided. Number of command line arguments is %d", argc);
  // Has to come before argv[0] is read below; a null vector is refused whatever the count.
  if (argc < 1 || argv == nullptr) {
    tarvo::LogTo(logger_, tarvo::kLogLevelError, kSubTag,
                 "Argument count is zero. There should be at least one i.e. name of application.");
    return false;
  }
  tarvo::LogTo(logger_, tarvo::kLogLevelDebug, kSubTag,
               "First command line argument is %s, Assuming the first argument to be executable "
               "address ignoring it.",
               argv[0] != nullptr ? argv[0] : "");
  for (int i = 1; i < argc; ++i) {
    // A null entry is skipped because a std::string cannot be built from a null pointer.
    if (argv[i] != nullptr) parseArgument(argv[i]);
  }
  return true;
}

void CommandLineParser::parseArgument(const std::string& argument) {
  tarvo::LogTo(logger_, tarvo::kLogLevelDebug, kSubTag, "Argument specified is %s",
               argument.c_str());
  // The process serial number the system adds when the application is opened from the desktop.
  if (argument.compare(0, 4, "-psn") == 0) return;
  // The first "=" splits the argument, so "--a=b=c" gives the key "a" and the value "b=c".
  const size_t equals = argument.find('=');
  if (equals == std::string::npos) {
    tarvo::LogTo(logger_, tarvo::kLogLevelError, kSubTag,
                 "The argument does not contain any \"=\"");
    return;
  }
  const std::string keyPart = argument.substr(0, equals);
  const std::string value = argument.substr(equals + 1);
  if (keyPart.compare(0, 2, "--") != 0) {
    tarvo::LogTo(logger_, tarvo::kLogLevelError, kSubTag,
                 "The \"--\" is not there for the argument. Every argument should have \"--\"");
    return;
  }
  const std::string key = keyPart.substr(2);
  // "--=x" ends here with an empty key, "--key=" with an empty value.
  if (key.empty() || value.empty()) {
    tarvo::LogTo(logger_, tarvo::kLogLevelError, kSubTag,
                 "The argument key or value is empty for %s", argument.c_str());
    return;
  }
  // emplace leaves an existing entry alone, so the first value given for a key wins. Keys are
  // case-sensitive: "Locale" and "locale" are two entries.
  if (!arguments_.emplace(key, value).second) {
    tarvo::LogTo(logger_, tarvo::kLogLevelError, kSubTag, "The argument %s already sepecified",
                 key.c_str());
  }
}

bool CommandLineParser::hasArgument(const std::string& name) const {
  return arguments_.count(name) != 0;
}

bool CommandLineParser::getArgumentValue(const std::string& name, std::string& value) const {
  auto found = arguments_.find(name);
  if (found == arguments_.end()) return false;
  value = found->second;
  return true;
}
