#ifndef DOWNLOAD_PDM_TOOLS_PACKAGE_FIXTURE_H_
#define DOWNLOAD_PDM_TOOLS_PACKAGE_FIXTURE_H_

#include <cstdint>
#include <string>

// Writes a downloadable package from a folder of files: the zip, its validation data, its
// manifest and a catalogue entry naming the manifest. Used by tests, the services emulator's
// content and the demo (through zov-make-package).
namespace pdm_fixture {

struct PackageFixtureOptions {
  std::string name = "package";  // the zip is <name>.zip, its validation data <name>.xml
  std::string version = "1.0.0";
  uint32_t segmentSize = 0x10000;
  int32_t sequenceNumber = 1;
  bool extractAction = true;
  // The URL path of the output folder on the server ("/packages/wur"), for the catalogue entry.
  std::string urlPath;
};

struct PackageFixture {
  std::string packagePath;
  std::string validationPath;
  std::string manifestPath;
  std::string manifestXml;
  std::string catalogueEntry;  // one "package" element
  uint64_t packageSize = 0;
};

// Every regular file and folder below `sourceFolder` goes into the zip with its mode. The
// manifest names the zip and the validation data relative to the asset base URL ("/" + file
// name), so a client puts the folder's URL in front. False with `error` on any failure.
bool WritePackageFixture(const std::string& sourceFolder, const std::string& outputFolder,
                         const PackageFixtureOptions& options, PackageFixture& fixture,
                         std::string& error);

}  // namespace pdm_fixture

#endif  // DOWNLOAD_PDM_TOOLS_PACKAGE_FIXTURE_H_
