/*
 * Passes the arguments after the program name to the open command and returns its status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "tools/open/open_command.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const int status = open_tool::RunOpenCommand(arguments, std::cerr);
  std::cerr.flush();
  return status;
}
