#ifndef DOWNLOAD_PDM_MANIFEST_H_
#define DOWNLOAD_PDM_MANIFEST_H_

namespace zelvo::PackageDownloadManager {

class PdmInstance;

// Reads the download manifest (from the manifest file, or from the manifest text of the init
// data) into the instance: its version, its asset (the last one listed) and the total size.
bool parseDownloadManifest(PdmInstance& instance, bool fromFile);

// Whether the downloaded asset file is signed by an accepted organisation. With `honourFlag`
// set, an instance whose init data does not ask for the check passes at once.
bool validateAssetSignature(const PdmInstance& instance, bool honourFlag);

}  // namespace zelvo::PackageDownloadManager

#endif  // DOWNLOAD_PDM_MANIFEST_H_
