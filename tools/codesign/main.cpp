/*
 * Passes the arguments after the program name to the command, prints to standard error and returns
 * its status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "tools/codesign/codesign_command.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const int status = codesign::RunCodesignCommand(arguments, std::cerr);
  std::cerr.flush();
  return status;
}
