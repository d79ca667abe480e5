// The test proxy of tests/support as a program, for the end-to-end scenarios:
//   zov-auth-proxy USER PASSWORD_FILE
// asks for Basic credentials of USER and the first line of PASSWORD_FILE (a file only its reader
// may read: the password never travels on a command line). It prints its URL once it listens,
// and at SIGTERM or SIGINT what it saw: "requests N", then "authorized <method> <target>" for
// each request that carried the credentials.
#include <sys/stat.h>

#include <fstream>
#include <iostream>
#include <string>

#include "emulator/stop_signals.h"
#include "tests/support/auth_proxy.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: zov-auth-proxy USER PASSWORD_FILE\n";
    return 2;
  }
  struct stat status {};
  if (stat(argv[2], &status) != 0 || (status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    std::cerr << "zov-auth-proxy: the password file must exist and be its owner's alone\n";
    return 2;
  }
  std::ifstream file(argv[2]);
  std::string password;
  std::getline(file, password);
  if (password.empty()) {
    std::cerr << "zov-auth-proxy: the password file holds no password\n";
    return 2;
  }

  // Before the proxy's threads start, so that only the wait below takes the signals.
  emulator::StopSignals stopSignals;

  testing_support::AuthProxy proxy(argv[1], password);
  if (proxy.port() <= 0) {
    std::cerr << "zov-auth-proxy: cannot listen on loopback\n";
    return 1;
  }
  std::cout << proxy.Url() << std::endl;
  stopSignals.Wait();
  std::cout << "requests " << proxy.RequestCount() << "\n";
  for (const std::string& request : proxy.AuthorizedRequests()) {
    std::cout << "authorized " << request << "\n";
  }
  std::cout.flush();
  return 0;
}
