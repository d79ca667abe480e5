// zov-services: plays the maker's network services on loopback for a folder of packages.
//   zov-services --root FOLDER [--port N] [--tls-cert CERT.pem --tls-key KEY.pem [--tls-chain CA.pem]]
// Prints the base URL on one line once it serves, and stops on SIGTERM or SIGINT.

#include <signal.h>

#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "emulator/services_emulator.h"

namespace {

constexpr char kUsage[] =
    "usage: zov-services --root FOLDER [--port N]\n"
    "                    [--tls-cert CERT.pem --tls-key KEY.pem [--tls-chain ISSUERS.pem]]\n";

bool ParsePort(std::string_view text, int& port) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  return !text.empty() && error == std::errc() && end == text.data() + text.size() && port >= 0 &&
         port <= 65535;
}

// False, with a message, for anything but the documented options.
bool ParseArguments(int argc, char** argv, emulator::EmulatorOptions& options,
                    std::string& error) {
  std::string certificate, key, chain;
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (i + 1 >= argc) {
      error = std::string(name) + " needs a value";
      return false;
    }
    const std::string value = argv[++i];
    if (name == "--root") {
      options.rootFolder = value;
    } else if (name == "--port") {
      if (!ParsePort(value, options.server.port)) {
        error = "--port takes a number from 0 to 65535, not " + value;
        return false;
      }
    } else if (name == "--tls-cert") {
      certificate = value;
    } else if (name == "--tls-key") {
      key = value;
    } else if (name == "--tls-chain") {
      chain = value;
    } else {
      error = "unknown option " + std::string(name);
      return false;
    }
  }
  if (options.rootFolder.empty()) {
    error = "--root is required";
    return false;
  }
  if (certificate.empty() != key.empty() || (certificate.empty() && !chain.empty())) {
    error = "--tls-cert and --tls-key go together, and --tls-chain only with them";
    return false;
  }
  if (!certificate.empty()) options.server.tls = emulator::TlsIdentity{certificate, key, chain};
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  emulator::EmulatorOptions options;
  std::string error;
  if (!ParseArguments(argc, argv, options, error)) {
    std::cerr << "zov-services: " << error << "\n" << kUsage;
    return 2;
  }
  // Blocked before any server thread starts, so that only the wait below takes the signals.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<emulator::HttpServer> server =
      emulator::StartServicesEmulator(options, error);
  if (!server) {
    std::cerr << "zov-services: " << error << "\n";
    return 1;
  }
  std::cout << server->BaseUrl() << std::endl;
  int received = 0;
  while (sigwait(&stopSignals, &received) != 0) {
  }
  server.reset();
  return 0;
}
