#ifndef EMULATOR_CATALOGUE_WRITER_H_
#define EMULATOR_CATALOGUE_WRITER_H_

#include <string>

namespace emulator {

struct CatalogueSource {
  std::string rootFolder;
  // The folder below the root that zov-make-package wrote (its manifest.xml names the zip and
  // its size); its URL path on the server is "/" + this.
  std::string packageFolder;
  std::string packageVersion = "1.0.0";
  std::string applicationVersion;  // the desktop application's version in the catalogue
};

// Writes the root's application catalogue (applications.xml) naming the package for the
// bootstrap application and the desktop application's version, with the CDN at the server's
// own base URL. A catalogue already there is left alone when it is the same, and refused
// otherwise, so that none written by hand is lost. False with `error`.
bool WriteApplicationCatalogue(const CatalogueSource& source, std::string& error);

}  // namespace emulator

#endif  // EMULATOR_CATALOGUE_WRITER_H_
