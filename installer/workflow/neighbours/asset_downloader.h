#ifndef INSTALLER_WORKFLOW_NEIGHBOURS_ASSET_DOWNLOADER_H_
#define INSTALLER_WORKFLOW_NEIGHBOURS_ASSET_DOWNLOADER_H_

#include <cstdint>
#include <string>

// The fields of the application catalogue that the installer core reads.
struct ZovApplication {
  std::string bootstrapPackageVersion;      // package version of the OVWUR application
  std::string bootstrapPackageManifestUrl;
  // The desktop application's application element as XML text, with a manifestUrl child.
  std::string desktopApplicationEntryXml;
  std::string desktopApplicationVersion;
  uint64_t totalAssetSize = 0;              // sum of the package asset sizes
};

// What the installer core asks of the package download subsystem. Both downloads report their
// own failures through WorkflowManager::handleError before they return false.
// Thread safety: one download at a time per object; called from the workflow's threads.
class AssetDownloader {
 public:
  virtual ~AssetDownloader() = default;
  // Downloads "applications.xml" and gives its path.
  virtual bool downloadApplicationsXml(std::string& path) = 0;
  // Downloads the bootstrap package from `manifestUrl` into `targetFolder`; true only when it
  // completed without error.
  virtual bool downloadBootstrapPackage(const std::string& manifestUrl,
                                        const std::string& targetFolder) = 0;
  // Parses the catalogue into `application`: 0 parsed, 2 no application nodes, any other value
  // the file could not be read.
  virtual int parseApplicationsXml(ZovApplication& application, const std::string& path,
                                   int progress) = 0;
};

#endif  // INSTALLER_WORKFLOW_NEIGHBOURS_ASSET_DOWNLOADER_H_
