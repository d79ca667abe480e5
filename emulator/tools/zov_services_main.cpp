// zov-services: plays the maker's network services on loopback for a folder of packages.
// Prints the base URL on one line once it serves (and, for --https, where the test CA is on
// the next), and stops on SIGTERM or SIGINT. emulator/README.md describes every option.

#include <stdlib.h>

#include <charconv>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

#include "emulator/catalogue_writer.h"
#include "emulator/scenario.h"
#include "emulator/services_emulator.h"
#include "emulator/stop_signals.h"
#include "emulator/test_ca.h"

namespace {

constexpr char kUsage[] =
    "usage: zov-services --root FOLDER [--port N] [--scenario FILE] [--control]\n"
    "                    [--package FOLDER [--package-version V]]\n"
    "                    [--tls-cert CERT.pem --tls-key KEY.pem [--tls-chain ISSUERS.pem]\n"
    "                     | --https [--tls-folder FOLDER]]\n";

// What the command line gave. The three certificate paths reach the server options through
// ParseArguments, while main fills an empty tlsFolder with a temporary one.
struct Arguments {
  emulator::EmulatorOptions options;
  std::string scenario;
  std::string certificate, key, chain;
  bool https = false;
  std::string tlsFolder;
  std::string package;
  std::string packageVersion = "1.0.0";
};

// The whole text has to be the number: "80x" stops before the "x" and is refused, as are "+80",
// "-1" and "70000". `port` may already hold a refused number such as 70000, so it counts only when
// this returns true.
bool ParsePort(std::string_view text, int& port) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  return !text.empty() && error == std::errc() && end == text.data() + text.size() && port >= 0 &&
         port <= 65535;
}

// False, with a message, for anything but the documented options.
bool ParseArguments(int argc, char** argv, Arguments& arguments, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (name == "--control") {
      arguments.options.control = true;
      continue;
    }
    if (name == "--https") {
      arguments.https = true;
      continue;
    }
    // Flags without a value are handled above; any other name takes the next argument whatever it
    // looks like. An unknown option at the very end is therefore reported as needing a value, and
    // a repeated option keeps its last one.
    if (i + 1 >= argc) {
      error = std::string(name) + " needs a value";
      return false;
    }
    const std::string value = argv[++i];
    if (name == "--root") {
      arguments.options.rootFolder = value;
    } else if (name == "--port") {
      if (!ParsePort(value, arguments.options.server.port)) {
        error = "--port takes a number from 0 to 65535, not " + value;
        return false;
      }
    } else if (name == "--scenario") {
      arguments.scenario = value;
    } else if (name == "--package") {
      arguments.package = value;
    } else if (name == "--package-version") {
      arguments.packageVersion = value;
    } else if (name == "--tls-cert") {
      arguments.certificate = value;
    } else if (name == "--tls-key") {
      arguments.key = value;
    } else if (name == "--tls-chain") {
      arguments.chain = value;
    } else if (name == "--tls-folder") {
      arguments.tlsFolder = value;
    } else {
      error = "unknown option " + std::string(name);
      return false;
    }
  }
  if (arguments.options.rootFolder.empty()) {
    error = "--root is required";
    return false;
  }
  const bool files = !arguments.certificate.empty();
  // A certificate without a key gives true != false and a key without a certificate false != true,
  // so both are refused. The second half catches a chain given alone.
  if (files != !arguments.key.empty() || (!files && !arguments.chain.empty())) {
    error = "--tls-cert and --tls-key go together, and --tls-chain only with them";
    return false;
  }
  if ((arguments.https && files) || (!arguments.https && !arguments.tlsFolder.empty())) {
    error = "--https makes its own certificate instead of --tls-cert, and --tls-folder goes with it";
    return false;
  }
  if (files) {
    arguments.options.server.tls =
        emulator::TlsIdentity{arguments.certificate, arguments.key, arguments.chain};
  }
  return true;
}

// A folder made for this run, removed with its keys when the run ends.
class RunFolder {
 public:
  bool Make(std::string& error) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "zov-services-tls-XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs a buffer it may change. The folder
    // is open to its owner only.
    if (mkdtemp(pattern.data()) == nullptr) {
      error = "cannot make a folder for the test CA";
      return false;
    }
    // Set only after success, so the destructor has nothing to remove when no folder was made.
    path_ = pattern;
    return true;
  }
  ~RunFolder() {
    // The overload with an error code is used because an exception leaving a destructor would end
    // the program.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

// Exits with 2 for a wrong command line, 1 when something fails before serving, and 0 after a stop
// signal.
int main(int argc, char** argv) {
  Arguments arguments;
  std::string error;
  if (!ParseArguments(argc, argv, arguments, error)) {
    std::cerr << "zov-services: " << error << "\n" << kUsage;
    return 2;
  }
  emulator::EmulatorOptions& options = arguments.options;
  // Starts from the default services, so copying them back below changes nothing when no scenario
  // was given.
  emulator::Scenario scenario{options.services, {}};
  if (!arguments.scenario.empty() &&
      !emulator::LoadScenarioFile(arguments.scenario, options.services, scenario, error)) {
    std::cerr << "zov-services: " << error << "\n";
    return 1;
  }
  options.services = scenario.services;
  if (!arguments.package.empty()) {
    // Read after the scenario is loaded, since that may change the products; the first product's
    // version is taken, or none when the list is empty.
    const std::string applicationVersion =
        options.services.products.empty() ? "" : options.services.products.front().version;
    if (!emulator::WriteApplicationCatalogue({options.rootFolder, arguments.package,
                                              arguments.packageVersion, applicationVersion},
                                             error)) {
      std::cerr << "zov-services: " << error << "\n";
      return 1;
    }
  }
  // Lives until main returns, so the certificate files outlast the server, which is reset before
  // that.
  RunFolder runFolder;
  emulator::TestCaFiles ca;
  if (arguments.https) {
    if (arguments.tlsFolder.empty()) {
      if (!runFolder.Make(error)) {
        std::cerr << "zov-services: " << error << "\n";
        return 1;
      }
      // PrepareTestCa finds this folder existing and goes on. It is empty, so each such run makes
      // a new CA that clients have to be given; --tls-folder is the way to keep one.
      arguments.tlsFolder = runFolder.path();
    }
    if (!emulator::PrepareTestCa(arguments.tlsFolder, ca, error)) {
      std::cerr << "zov-services: " << error << "\n";
      return 1;
    }
    // No chain is needed: the CA signs the server certificate directly, and clients hold the CA
    // themselves.
    options.server.tls = emulator::TlsIdentity{ca.certificate, ca.key, ""};
  }

  // Before any server thread starts, so that only the wait below takes the signals.
  emulator::StopSignals stopSignals;

  std::unique_ptr<emulator::ServicesEmulator> emulator =
      emulator::ServicesEmulator::Start(options, error);
  if (!emulator) {
    std::cerr << "zov-services: " << error << "\n";
    return 1;
  }
  // The faults belong to the running server, so they can be added only after the start. They go in
  // before the base URL is printed, so a caller waiting for that line finds them in place.
  emulator::AddFaults(scenario.faults, emulator->server().faults());
  std::cout << emulator->BaseUrl() << "\n";
  if (arguments.https) std::cout << "test CA: " << ca.caCertificate << "\n";
  // Into a pipe the output would stay in the buffer while Wait blocks, and the caller would never
  // see the address.
  std::cout.flush();
  stopSignals.Wait();
  emulator.reset();
  return 0;
}
