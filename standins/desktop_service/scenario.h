#ifndef STANDINS_DESKTOP_SERVICE_SCENARIO_H_
#define STANDINS_DESKTOP_SERVICE_SCENARIO_H_

// What the desktop service stand-in plays, read from a scenario file:
//
//   record <path>          every argument, received message and sent message is appended here
//   lifetime <ms>          ends the service after this long (default 120000)
//   sapcode <code>         product code of the status messages (default: SAPCode of the
//                          product information file, else "UNKNOWN")
//   on <trigger>           the steps below play when the trigger fires; several blocks of one
//                          trigger play one per firing, in order
//     ack                  sends registrationAck
//     status <name> [percent=N] [error=N] [cancelable=false] [command=X]
//            [conflict=<processes>] [confirmation=<id>] [button=<value>:<id>]...
//     deploy <eventType> [progress] [code=<productCode>]
//     sleep <ms>
//     repeat <count>       the next step plays <count> times
//     quit                 ends the service
//
// Triggers: start (once the hub listens), connect (the installer's message library joined),
// register, deregister, install, cancel, launch, conflict (a confirmation). Lines starting with
// "#" are comments.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace desktop_service {

struct Step {
  std::string verb;
  std::vector<std::string> words;
  std::map<std::string, std::vector<std::string>> options;
  int repeat = 1;
};

struct Scenario {
  std::string recordPath;
  int lifetimeMs = 120000;
  std::string sapCode;
  std::map<std::string, std::vector<std::vector<Step>>> blocks;
};

// Empty optional and `error` set when a line is not understood.
std::optional<Scenario> ParseScenario(const std::string& text, std::string& error);

}  // namespace desktop_service

#endif  // STANDINS_DESKTOP_SERVICE_SCENARIO_H_
