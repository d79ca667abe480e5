#ifndef EMULATOR_TEST_CA_H_
#define EMULATOR_TEST_CA_H_

#include <string>

namespace emulator {

// PEM files of a test certificate authority and of a server certificate it issued for
// 127.0.0.1 and localhost.
struct TestCaFiles {
  std::string caCertificate;  // for the installer's extra CA setting
  std::string caKey;
  std::string certificate;
  std::string key;
};

// Makes a test CA in `folder` (created 0700 when missing; the CA of an earlier run found there
// is kept, so a client that trusts it goes on doing so) and a fresh server certificate issued
// by it. Keys are written 0600. False with `error`.
bool PrepareTestCa(const std::string& folder, TestCaFiles& files, std::string& error);

}  // namespace emulator

#endif  // EMULATOR_TEST_CA_H_
