#ifndef DOWNLOAD_BOOTSTRAP_BOOTSTRAP_SERVICE_TEST_FIXTURE_H_
#define DOWNLOAD_BOOTSTRAP_BOOTSTRAP_SERVICE_TEST_FIXTURE_H_

// The emulator serving a catalogue whose bootstrap package is the package library's stand-in,
// for the downloader's tests. Test code only.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "download/pdm/tools/package_fixture.h"
#include "emulator/services_emulator.h"
#include "tests/support/file_test_folder.h"

namespace bootstrap {

struct BootstrapService {
  std::string sourceFolder;  // the package's files as the fixture writer read them
  std::string catalogue;
  std::unique_ptr<emulator::HttpServer> server;

  std::string packageServiceUrl() const {
    return server->BaseUrl() + emulator::kPackageServicePath;
  }
  std::string manifestUrl() const { return server->BaseUrl() + "/packages/wur/manifest.xml"; }
};

// Lays out the package and the catalogue below `folder` and starts the emulator on them.
// Call through ASSERT_NO_FATAL_FAILURE.
inline void ServeBootstrapPackage(const std::string& folder, BootstrapService& service) {
  const std::string root = folder + "/root";
  service.sourceFolder = folder + "/source";
  file_test::MakeFolder(root);
  // The library and its marker; the suite's programs the package also carries only add time.
  const std::string built = std::string(ZOV_DORN_BOOTSTRAP_PACKAGE) + "/OVWUR/";
  file_test::MakeFolder(service.sourceFolder + "/OVWUR");
  for (const char* name : {"ZelvoDORN.dylib", "OVWUR.dornx"}) {
    file_test::WriteFile(service.sourceFolder + "/OVWUR/" + name,
                         file_test::ReadFile(built + name));
  }
  pdm_fixture::PackageFixture fixture;
  std::string error;
  ASSERT_TRUE(pdm_fixture::WritePackageFixture(
      service.sourceFolder, root + "/packages/wur",
      {.name = "OVWUR", .version = "3.1.0", .segmentSize = 0x200000, .urlPath = "/packages/wur"},
      fixture, error))
      << error;
  service.catalogue =
      "<applications><cdn><secure>{{BASE_URL}}</secure></cdn>"
      "<application><name>OVWUR</name><packageSets><packageSet><packages>" +
      fixture.catalogueEntry +
      "</packages></packageSet></packageSets></application>"
      "<application><name>Orvane</name><version>7.0.0</version><platform>osx10</platform>"
      "</application></applications>";
  file_test::WriteFile(root + "/applications.xml", service.catalogue);
  service.server = emulator::StartServicesEmulator({.rootFolder = root}, error);
  ASSERT_TRUE(service.server) << error;
}

}  // namespace bootstrap

#endif  // DOWNLOAD_BOOTSTRAP_BOOTSTRAP_SERVICE_TEST_FIXTURE_H_
