// zov-make-package SOURCE_FOLDER OUTPUT_FOLDER [NAME [URL_PATH]]
// Writes NAME.zip, NAME.xml (validation data) and manifest.xml into OUTPUT_FOLDER and prints
// the catalogue entry that names the manifest under URL_PATH.
#include <iostream>

#include "download/pdm/tools/package_fixture.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) {
    std::cerr << "usage: zov-make-package SOURCE_FOLDER OUTPUT_FOLDER [NAME [URL_PATH]]\n";
    return 2;
  }
  pdm_fixture::PackageFixtureOptions options;
  if (argc > 3) options.name = argv[3];
  if (argc > 4) options.urlPath = argv[4];
  pdm_fixture::PackageFixture fixture;
  std::string error;
  if (!pdm_fixture::WritePackageFixture(argv[1], argv[2], options, fixture, error)) {
    std::cerr << "zov-make-package: " << error << "\n";
    return 1;
  }
  std::cout << fixture.catalogueEntry << "\n";
  return 0;
}
