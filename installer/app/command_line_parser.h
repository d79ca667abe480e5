#ifndef INSTALLER_APP_COMMAND_LINE_PARSER_H_
#define INSTALLER_APP_COMMAND_LINE_PARSER_H_

#include <map>
#include <string>

namespace tarvo {
class Logger;
}

// Turns the installer's argument vector into option names and values. Every option is
// "--key=value"; the program path and the "-psn" argument the system adds are skipped.
// Filled once during pre-initialisation, then only read.
class CommandLineParser {
 public:
  explicit CommandLineParser(tarvo::Logger* logger = nullptr) : logger_(logger) {}

  // False only when `argc` is below 1; malformed arguments are logged and ignored.
  bool parseCommandLine(int argc, const char* const* argv);
  bool hasArgument(const std::string& name) const;
  // Copies the value into `value` when the option is present; leaves it as it was otherwise.
  bool getArgumentValue(const std::string& name, std::string& value) const;

 private:
  void parseArgument(const std::string& argument);

  tarvo::Logger* logger_;
  std::map<std::string, std::string> arguments_;
};

#endif  // INSTALLER_APP_COMMAND_LINE_PARSER_H_
