#ifndef DOWNLOAD_BOOTSTRAP_BOOTSTRAP_CATALOGUE_H_
#define DOWNLOAD_BOOTSTRAP_BOOTSTRAP_CATALOGUE_H_

#include <string>

#include "installer/workflow/neighbours/asset_downloader.h"

// The application catalogue: the query that asks the package service for it and the reading
// of the answer ("applications.xml") into a ZovApplication record.
// Thread safety: no state; every function may run on any thread.
namespace bootstrap {

// "macarm64" for a process that runs translated, else "osx10".
std::string getPlatformId();

// The operating system's version as "major.minor.patch"; empty when it cannot be read.
std::string getOsVersionText();

// `serviceUrl` + "?" + name=Orvane&name=OVWUR, then osVersion (no version to install),
// platform, then version (a version to install). Every value is percent-encoded, so that no
// value can add or change a parameter.
std::string buildPackageServiceUrl(const std::string& serviceUrl, const std::string& platformId,
                                   const std::string& versionToInstall,
                                   const std::string& osVersion);

// What the catalogue reading needs besides the file.
struct CatalogueContext {
  std::string platformId;         // the platform this process asks for
  std::string configManifestUrl;  // put as "manifestUrl" into the desktop application's entry
};

// Reads the catalogue at `path` into `application`: 0 read, 2 not exactly two applications,
// 1 the catalogue cannot be used.
int parseApplicationsXml(ZovApplication& application, const std::string& path,
                         const CatalogueContext& context);

}  // namespace bootstrap

#endif  // DOWNLOAD_BOOTSTRAP_BOOTSTRAP_CATALOGUE_H_
