// Signs the package-library stand-in with a fresh test PKI and lays out the bootstrap package:
//   zov-dorn-pack <library> <codesign tool> <output folder> [name=path ...]
// gives <output>/pki (certificates, keys, trust anchors) and <output>/OVWUR with the signed
// ZelvoDORN.dylib, the OVWUR.dornx marker and payload/<name>, signed too, for every extra program.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "tests/support/test_pki.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: zov-dorn-pack <library> <codesign tool> <output folder> [name=path ...]\n";
    return 2;
  }
  const fs::path library = argv[1];
  const std::string codesign = argv[2];
  const fs::path output = argv[3];
  const fs::path pkiFolder = output / "pki";
  const fs::path package = output / "OVWUR";
  std::error_code error;
  fs::remove_all(pkiFolder, error);
  fs::remove_all(package, error);
  fs::create_directories(pkiFolder);
  fs::create_directories(package / "payload");

  testing_support::TestPki pki;
  std::string pkiError;
  if (!testing_support::CreateTestPki(pkiFolder, pki, pkiError)) {
    std::cerr << "zov-dorn-pack: " << pkiError << "\n";
    return 1;
  }
  const fs::path signedLibrary = package / "ZelvoDORN.dylib";
  fs::copy_file(library, signedLibrary);
  chmod(signedLibrary.c_str(), 0644);
  if (!testing_support::SignWithIdentity(codesign, signedLibrary, pki.leaf)) {
    std::cerr << "zov-dorn-pack: signing failed\n";
    return 1;
  }
  std::ofstream(package / "OVWUR.dornx") << "<dornx><library>ZelvoDORN.dylib</library></dornx>\n";
  for (int i = 4; i < argc; ++i) {
    const std::string entry = argv[i];
    const size_t equals = entry.find('=');
    if (equals == std::string::npos) continue;
    const fs::path program = package / "payload" / entry.substr(0, equals);
    fs::copy_file(entry.substr(equals + 1), program, fs::copy_options::overwrite_existing);
    if (!testing_support::SignWithIdentity(codesign, program, pki.leaf)) {
      std::cerr << "zov-dorn-pack: signing " << program << " failed\n";
      return 1;
    }
  }
  std::cout << "trust anchors: " << pki.trustAnchorFolder << "\n";
  return 0;
}
